#include "runtime/wake.h"

#include "board/clock.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

i64 vm_mono_us() { return board_mono_us(); }

const timespec *vm_until(i64 deadline_us, timespec *out)
{
    if (deadline_us < 0)
        return nullptr;
    i64 left = deadline_us - vm_mono_us();
    if (left < 0)
        left = 0;
    out->tv_sec = static_cast<time_t>(left / 1000000);
    out->tv_nsec = static_cast<long>(left % 1000000) * 1000;
    return out;
}

void vm_sleep_until_us(i64 deadline_us) { board_sleep_until_us(deadline_us); }

// The count goes up before the sleeper's flag is looked at, and the sleeper
// raises its flag before it looks at the count: one of the two always sees
// the other.
void vm_wake::ring()
{
    seq.fetch_add(1);
    if (armed.exchange(0)) {
        int f = fd.load();
        if (f >= 0) {
            u64 one = 1;
            ssize_t w = write(f, &one, sizeof one);
            (void)w;   // a full counter still wakes the sleeper
        }
    }
}

int vm_wake::arm(u32 seen)
{
    int f = fd.load();
    if (f < 0) {
        f = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (f < 0) {
            // Without a descriptor the sleeper falls back to its deadline.
            static std::atomic<int> told{0};
            if (!told.exchange(1))
                std::printf("wake: no eventfd, err=%d\n\r", errno);
            return -1;
        }
        fd.store(f);
    }
    armed.store(1);
    if (seq.load() != seen) {
        armed.store(0);
        return -1;
    }
    return f;
}

void vm_wake::settle()
{
    armed.store(0);
    int f = fd.load();
    if (f >= 0) {
        u64 n;
        ssize_t r = read(f, &n, sizeof n);
        (void)r;
    }
}

int vm_wake::wait(u32 seen, i64 deadline_us)
{
    int f = arm(seen);
    if (f < 0) {
        if (seq.load() != seen)
            return 1;
        // No descriptor: the deadline, but never more than a millisecond.
        i64 now = vm_mono_us();
        i64 until = deadline_us < 0 || deadline_us > now + 1000 ? now + 1000 : deadline_us;
        vm_sleep_until_us(until);
        return seq.load() != seen ? 1 : 0;
    }
    pollfd p{f, POLLIN, 0};
    int n;
    do
        n = board_poll_until(&p, 1, deadline_us);
    while (n < 0 && errno == EINTR);
    settle();
    return seq.load() != seen ? 1 : 0;
}
