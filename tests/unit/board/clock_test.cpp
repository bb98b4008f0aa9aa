// The monotonic clock seam: the real clock, and the bench's virtual time on
// which a sleep ends when the test moves the clock past its deadline.
#include "board/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

i64 real_mono_us()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Waits (with a deadline) until `cond` holds.
template <class F> bool eventually(F cond)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

TEST(RealClock, IsTheMonotonicClockAndItsDeadlinesPass)
{
    EXPECT_FALSE(bench_clock_is_virtual());
    const i64 a = real_mono_us(), b = board_mono_us(), c = real_mono_us();
    EXPECT_LE(a, b);
    EXPECT_LE(b, c);
    // A deadline 20 ms ahead: the sleep, the poll and the descriptor end at it.
    i64 due = board_mono_us() + 20000;
    board_sleep_until_us(due);
    EXPECT_GE(board_mono_us(), due);
    due = board_mono_us() + 20000;
    EXPECT_EQ(board_poll_until(nullptr, 0, due), 0);
    EXPECT_GE(board_mono_us(), due);
    const int fd = board_deadline_fd();
    ASSERT_GE(fd, 0);
    due = board_mono_us() + 20000;
    ASSERT_EQ(board_deadline_set(fd, due), 0);
    EXPECT_FALSE(readable(fd));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(board_poll_until(&p, 1, -1), 1);
    EXPECT_GE(board_mono_us(), due);
    board_deadline_take(fd);
    EXPECT_FALSE(readable(fd));
    board_deadline_close(fd);
}

TEST(VirtualClock, StandsStillUntilMovedAndNeverGoesBack)
{
    bench_clock_virtual();
    EXPECT_TRUE(bench_clock_is_virtual());
    const i64 t0 = board_mono_us();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(board_mono_us(), t0);
    bench_clock_advance_us(1500);
    EXPECT_EQ(board_mono_us(), t0 + 1500);
    bench_clock_advance_to(t0 + 1000);
    EXPECT_EQ(board_mono_us(), t0 + 1500);
    bench_clock_advance_to(t0 + 300000);
    EXPECT_EQ(board_mono_us(), t0 + 300000);
}

// A thread asleep until a deadline wakes when the clock passes it, and only then.
TEST(VirtualClock, SleeperWakesWhenTheClockReachesItsDeadline)
{
    bench_clock_virtual();
    const i64 due = board_mono_us() + 300000;
    std::atomic<bool> woke{false};
    std::atomic<i64> at{0};
    std::thread t([&] {
        board_sleep_until_us(due);
        at = board_mono_us();
        woke = true;
    });
    bench_clock_advance_to(due - 1);
    EXPECT_FALSE(woke.load());
    bench_clock_advance_to(due);
    EXPECT_TRUE(eventually([&] { return woke.load(); }));
    t.join();
    EXPECT_EQ(at.load(), due);
}

// A poll ends at a ready descriptor before its deadline, at the deadline
// with none ready, and with no deadline only for a descriptor.
TEST(VirtualClock, PollEndsAtADescriptorOrItsDeadline)
{
    bench_clock_virtual();
    const int ev = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(ev, 0);
    pollfd p{ev, POLLIN, 0};
    std::atomic<int> rc{-2};
    std::thread t([&] { rc = board_poll_until(&p, 1, board_mono_us() + 1000000); });
    const u64 one = 1;
    ASSERT_EQ(write(ev, &one, sizeof one), ssize_t(sizeof one));
    EXPECT_TRUE(eventually([&] { return rc.load() != -2; }));
    t.join();
    EXPECT_EQ(rc.load(), 1);
    EXPECT_TRUE(p.revents & POLLIN);
    u64 n;
    ASSERT_EQ(read(ev, &n, sizeof n), ssize_t(sizeof n));

    rc = -2;
    const i64 due = board_mono_us() + 470000;
    std::thread u([&] { rc = board_poll_until(&p, 1, due); });
    bench_clock_advance_to(due);
    EXPECT_TRUE(eventually([&] { return rc.load() != -2; }));
    u.join();
    EXPECT_EQ(rc.load(), 0);
    EXPECT_FALSE(p.revents & POLLIN);
    close(ev);
}

TEST(VirtualClock, DeadlineDescriptorTurnsReadableAtItsDeadline)
{
    bench_clock_virtual();
    const int fd = board_deadline_fd();
    ASSERT_GE(fd, 0);
    const i64 t0 = board_mono_us();
    ASSERT_EQ(board_deadline_set(fd, t0 + 660000), 0);
    bench_clock_advance_to(t0 + 659999);
    EXPECT_FALSE(readable(fd));
    bench_clock_advance_to(t0 + 660000);
    EXPECT_TRUE(readable(fd));
    board_deadline_take(fd);
    EXPECT_FALSE(readable(fd));
    // Set again for a later deadline, and for one already passed.
    ASSERT_EQ(board_deadline_set(fd, t0 + 870000), 0);
    EXPECT_FALSE(readable(fd));
    ASSERT_EQ(board_deadline_set(fd, t0), 0);
    EXPECT_TRUE(readable(fd));
    // Disarmed, it stays quiet.
    ASSERT_EQ(board_deadline_set(fd, -1), 0);
    EXPECT_FALSE(readable(fd));
    bench_clock_advance_us(10000000);
    EXPECT_FALSE(readable(fd));
    board_deadline_close(fd);
}

// With `jump`, code that runs on the test's own thread moves the clock to
// each deadline it waits for.
TEST(VirtualClock, JumpingClockMovesToEachDeadlineAtOnce)
{
    bench_clock_virtual(true);
    const i64 t0 = board_mono_us();
    const auto r0 = std::chrono::steady_clock::now();
    board_sleep_until_us(t0 + 2000000);
    EXPECT_EQ(board_mono_us(), t0 + 2000000);
    EXPECT_EQ(board_poll_until(nullptr, 0, t0 + 3000000), 0);
    EXPECT_EQ(board_mono_us(), t0 + 3000000);
    board_sleep_until_us(t0);   // past: no move
    EXPECT_EQ(board_mono_us(), t0 + 3000000);
    EXPECT_LT(std::chrono::steady_clock::now() - r0, 1s);
}

} // namespace
