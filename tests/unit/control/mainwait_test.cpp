// The main loop's tick: a grid of absolute deadlines, and an order served
// as soon as it is queued, one per tick.
#include "fixture.h"
#include "control/mainstate.h"

#include "board/clock.h"
#include "runtime/wake.h"

#include <atomic>
#include <functional>
#include <vector>
#include <chrono>
#include <thread>

namespace {

class MainLoopTick : public BoardFixture {
protected:
    ctl_upper saved{};
    void SetUp() override
    {
        BoardFixture::SetUp();
        saved = g_ctlUpper;
        // A reap on every pass, with nothing to say whether one is due:
        // every tick runs.
        g_ctlUpper.fcd_reset_check = [] {};
    }
    void TearDown() override { g_ctlUpper = saved; }

    static void poll_order(i32 post)
    {
        // The call server's poll, served before registration too.
        u8 m[9] = {0, 0, 0, 0, 0, 2, 0x1D, 0, 0};
        ASSERT_EQ(ptMsgQSendType3Msg(post, PROT_RX, MPPPCmd, 2, nullptr, 0, m, sizeof m), 0);
    }
};

// Waits (with a deadline) until `cond` holds.
template <class F> bool eventually(F cond)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The loop on virtual time that moves to each deadline it waits for: every
// tick's start, and what a tick's work takes, stand exactly on the clock.
std::vector<i64> g_starts;
std::function<void()> g_work;

void record_tick()
{
    g_starts.push_back(board_mono_us());
    if (g_work)
        g_work();
}

// Runs the loop for `ms` of virtual time; the start of each tick, from the first.
std::vector<i64> run_loop_for(int ms)
{
    g_starts.clear();
    const i64 t0 = board_mono_us();
    static i64 s_end;
    s_end = t0 + i64(ms) * 1000;
    g_ctlUpper.fcd_reset_check = [] {
        record_tick();
        if (board_mono_us() >= s_end)
            main_state().end = 1;
    };
    main_loop();
    main_state().end = 0;
    std::vector<i64> out;
    for (i64 t : g_starts)
        out.push_back(t - t0);
    return out;
}

TEST_F(MainLoopTick, OrderBetweenTicksIsServedAtOnceAndIsThatTicksOne)
{
    bench_clock_virtual();
    const i64 deadline = vm_mono_us() + 200000;
    std::atomic<bool> served{false};
    std::thread caller([&] {
        poll_order(post);
        u8 buf[1024];
        // Answered while the clock stands still: at once.
        served = eventually([&] { return ptMsgQReceive(events, buf, sizeof buf) > 0; });
        poll_order(post);   // a second one in the same tick waits for the next
        bench_clock_advance_to(deadline);
    });
    i64 now = vm_mono_us();
    main_wait_tick(deadline, &now);
    const i64 woke = vm_mono_us();
    caller.join();
    EXPECT_TRUE(served.load()) << "the order was not served before the tick";
    EXPECT_EQ(woke, deadline);
    EXPECT_EQ(now, woke) << "the clock as read at the wake";
    EXPECT_TRUE(SentMessages().empty());

    // The tick itself takes no message: the early one was its message.
    set_timer_ticks(timer_ticks() + 1);
    message_service();
    EXPECT_TRUE(SentMessages().empty());

    // Between the next two ticks the second order goes at once.
    std::thread ticker([&] { bench_clock_advance_us(1000); });
    now = vm_mono_us();
    main_wait_tick(now + 1000, &now);
    ticker.join();
    EXPECT_EQ(SentMessages().size(), 1u);
}

TEST_F(MainLoopTick, WorkInATickDoesNotStretchIt)
{
    // 4 ms of work a tick: a loop that slept 10 ms after the work would
    // start a tick every 14 ms.
    bench_clock_virtual(true);
    g_work = [] { bench_clock_advance_us(4000); };
    const auto starts = run_loop_for(1000);
    g_work = nullptr;
    ASSERT_EQ(starts.size(), 101u);
    for (size_t i = 0; i < starts.size(); i++)
        EXPECT_EQ(starts[i], i64(i) * 10000) << "tick " << i;
}

TEST_F(MainLoopTick, LongTickIsNotMadeUpInABurst)
{
    // The 5th tick blocks for 200 ms, as a handler may: the next tick comes
    // a tick after it ended and the grid goes on from there, without the
    // twenty ticks it missed.
    bench_clock_virtual(true);
    g_work = [] {
        if (g_starts.size() == 5)
            bench_clock_advance_us(200000);
    };
    const auto starts = run_loop_for(440);
    g_work = nullptr;
    ASSERT_EQ(starts.size(), 25u);
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(starts[i], i64(i) * 10000) << "tick " << i;
    for (size_t i = 5; i < starts.size(); i++)
        EXPECT_EQ(starts[i], 240000 + i64(i - 4) * 10000) << "tick " << i;
}

} // namespace
