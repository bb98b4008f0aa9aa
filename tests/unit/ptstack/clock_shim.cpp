// Test clock: the process's wall clock reads go through here, so a test can
// move the wall clock by an offset, as the call server's time order does.
// The monotonic clock is the board's own seam, which runs on virtual time.
#include "tests/unit/ptstack/clock_shim.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

std::atomic<long long> g_testWallOffsetUs{0};

namespace {
void shift(struct timespec *ts, long long us)
{
    long long ns = (long long)ts->tv_sec * 1000000000LL + ts->tv_nsec + us * 1000LL;
    ts->tv_sec = (time_t)(ns / 1000000000LL);
    ts->tv_nsec = (long)(ns % 1000000000LL);
}
} // namespace

extern "C" int clock_gettime(clockid_t id, struct timespec *ts) noexcept
{
    int rc = (int)syscall(SYS_clock_gettime, id, ts);
    if (rc == 0) {
        if (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)
            shift(ts, g_testWallOffsetUs.load());
    }
    return rc;
}

extern "C" int gettimeofday(struct timeval *tv, void *) noexcept
{
    struct timespec ts;
    int rc = clock_gettime(CLOCK_REALTIME, &ts);
    if (rc == 0) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    return rc;
}

extern "C" time_t time(time_t *out) noexcept
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}
