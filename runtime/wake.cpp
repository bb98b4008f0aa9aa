#include "runtime/wake.h"

#include "board/clock.h"
#include "board/hotpath.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// armed: how the sleeper waits, so that a ring wakes it the same way.
constexpr int kInPoll = 1;    // on the eventfd, in a poll() set
constexpr int kOnFutex = 2;   // on the count itself (wait())

u32 *count_word(std::atomic<u32> &seq) { return reinterpret_cast<u32 *>(&seq); }

} // namespace

VMB_TICK_PATH i64 vm_mono_us() { return board_mono_us(); }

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
    const int how = armed.exchange(0);
    if (how == kOnFutex) {
        syscall(SYS_futex, count_word(seq), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    } else if (how == kInPoll) {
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
    armed.store(kInPoll);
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

// On the bench's virtual time the deadline is the bench clock's: the
// sleeper waits in its poll() on the ring's descriptor. Apart from the real
// clock's wait, whose code every idle tick runs.
[[gnu::cold, gnu::noinline]] static int wait_virtual(vm_wake &w, u32 seen, i64 deadline_us)
{
    int f = w.arm(seen);
    if (f < 0) {
        if (w.seq.load() != seen)
            return 1;
        // No descriptor: the deadline, but never more than a millisecond.
        i64 now = vm_mono_us();
        i64 until = deadline_us < 0 || deadline_us > now + 1000 ? now + 1000 : deadline_us;
        vm_sleep_until_us(until);
        return w.seq.load() != seen ? 1 : 0;
    }
    pollfd p{f, POLLIN, 0};
    int n;
    do
        n = board_poll_until(&p, 1, deadline_us);
    while (n < 0 && errno == EINTR);
    w.settle();
    return w.seq.load() != seen ? 1 : 0;
}

// A sleeper alone on its ring waits on the count itself: one futex call a
// wait, with no descriptor to poll and none to drain after a time-out.
VMB_TICK_PATH int vm_wake::wait(u32 seen, i64 deadline_us)
{
    if (!board_clock_is_real())
        return wait_virtual(*this, seen, deadline_us);
    armed.store(kOnFutex);
    timespec at{};
    if (deadline_us >= 0) {
        at.tv_sec = static_cast<time_t>(deadline_us / 1000000);
        at.tv_nsec = static_cast<long>(deadline_us % 1000000) * 1000;
    }
    while (seq.load() == seen) {
        // The kernel compares the count with `seen` before it sleeps: a ring
        // since the look above ends the call at once.
        long r = syscall(SYS_futex, count_word(seq), FUTEX_WAIT_BITSET_PRIVATE, seen,
                         deadline_us >= 0 ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
        if (r != 0 && errno == ETIMEDOUT)
            break;
        if (r != 0 && errno != EINTR && errno != EAGAIN) {
            // No futex: the deadline, but never more than a millisecond.
            i64 now = vm_mono_us();
            vm_sleep_until_us(deadline_us < 0 || deadline_us > now + 1000 ? now + 1000 : deadline_us);
            if (deadline_us >= 0 && vm_mono_us() >= deadline_us)
                break;
        }
    }
    armed.store(0);
    return seq.load() != seen ? 1 : 0;
}
