// CLOCK_MONOTONIC and its sleeps, for the implementations of board/clock.h.
#pragma once
#include "board/types.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace clock_real {

inline i64 now_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Rounds down to whole microseconds: 5 s and 1,999 ns give 5,000,001.
    return i64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

inline int poll_until(pollfd *fds, nfds_t n, i64 deadline_us)
{
    timespec ts;
    const timespec *tp = nullptr;
    if (deadline_us >= 0) {
        // ppoll takes a time span, so the deadline is turned into what is left: 5,250,000 at time
        // 3,000,000 gives 2 s and 250,000,000 ns. After a signal the caller can pass the same
        // deadline again without stretching the wait.
        i64 left = deadline_us - now_us();
        // A deadline already past becomes a zero time-out, so the descriptors are still checked
        // once.
        if (left < 0)
            left = 0;
        ts = {time_t(left / 1000000), long(left % 1000000) * 1000};
        tp = &ts;
    }
    return ppoll(fds, n, tp, nullptr);
}

inline void sleep_until(i64 deadline_us)
{
    timespec at{time_t(deadline_us / 1000000), long(deadline_us % 1000000) * 1000};
    // The time is absolute, so resuming after a signal does not lengthen the sleep. Any other
    // result, an error included, ends the loop.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

inline int deadline_fd() { return timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC); }

inline int deadline_set(int fd, i64 deadline_us)
{
    itimerspec its{};
    // A negative deadline leaves the value all zero, which disarms the timer.
    if (deadline_us >= 0) {
        its.it_value.tv_sec = time_t(deadline_us / 1000000);
        its.it_value.tv_nsec = long(deadline_us % 1000000) * 1000;
        // Deadline 0 becomes 1 ns, long past on this clock, so the timer expires at once.
        if (its.it_value.tv_sec == 0 && its.it_value.tv_nsec == 0)
            its.it_value.tv_nsec = 1;   // zero would disarm it
    }
    return timerfd_settime(fd, TFD_TIMER_ABSTIME, &its, nullptr) == 0 ? 0 : -1;
}

// Takes what a timer descriptor or an event counter holds.
inline void take(int fd)
{
    u64 count;
    // The read must offer eight bytes. On a descriptor from deadline_fd it does not block: with no
    // expiry pending it just fails, which is fine here.
    ssize_t r = read(fd, &count, sizeof count);
    (void)r;
}

} // namespace clock_real
