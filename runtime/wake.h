// A wake-up for one sleeping thread: whoever hands it work rings; the
// thread sleeps until a ring or its next deadline. A ring costs one atomic
// step while the thread is awake and one eventfd write while it sleeps, and
// the descriptor can sit in a poll() set beside the thread's sockets.
#pragma once
#include "board/types.h"

#include <atomic>
#include <ctime>

struct vm_wake {
    std::atomic<u32> seq{0};      // counts the rings
    std::atomic<int> armed{0};    // 1 while the thread is about to sleep
    std::atomic<int> fd{-1};      // eventfd, made by the sleeper

    void ring();

    // Read before the thread looks for its work; a ring after it ends the
    // next sleep at once, so a ring is never lost between look and sleep.
    u32 seen() const { return seq.load(); }

    // For a poll() set: the descriptor to watch for POLLIN, or -1 when a ring
    // came since `seen` (the thread must not sleep). After the poll call
    // `settle()`.
    int arm(u32 seen);
    void settle();

    // Sleeps until a ring after `seen` or until the monotonic deadline
    // (deadline_us < 0: none). 1 rung, 0 deadline reached.
    int wait(u32 seen, i64 deadline_us);
};

// Microseconds of the monotonic clock.
i64 vm_mono_us();

// Relative time-out to a monotonic deadline for ppoll(): null for none
// (deadline_us < 0), zero when the deadline has passed.
const timespec *vm_until(i64 deadline_us, timespec *out);

// Sleeps until the monotonic deadline.
void vm_sleep_until_us(i64 deadline_us);
