// The main loop's tick: a grid of absolute deadlines, and an order served
// as soon as it is queued, one per tick.
#include "fixture.h"

#include "runtime/wake.h"

#include <atomic>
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
    }
    void TearDown() override { g_ctlUpper = saved; }

    static void poll_order(i32 post)
    {
        // The call server's poll, served before registration too.
        u8 m[9] = {0, 0, 0, 0, 0, 2, 0x1D, 0, 0};
        ASSERT_EQ(ptMsgQSendType3Msg(post, PROT_RX, MPPPCmd, 2, nullptr, 0, m, sizeof m), 0);
    }

    // Runs the loop for `ms`, then ends it; the ticks it counted.
    static u32 run_loop_for(int ms)
    {
        const u32 t0 = timer_ticks();
        std::thread loop([] { main_loop(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        g_main = 1;
        loop.join();
        g_main = 0;
        return timer_ticks() - t0;
    }
};

TEST_F(MainLoopTick, OrderBetweenTicksIsServedAtOnceAndIsThatTicksOne)
{
    const i64 deadline = vm_mono_us() + 200000;
    std::atomic<i64> latency{-1};
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const i64 t = vm_mono_us();
        poll_order(post);
        u8 buf[1024];
        while (vm_mono_us() - t < 150000) {
            if (ptMsgQReceive(events, buf, sizeof buf) > 0) {
                latency = vm_mono_us() - t;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        poll_order(post);   // a second one in the same tick waits for the next
    });
    main_wait_tick(deadline);
    const i64 woke = vm_mono_us();
    caller.join();
    EXPECT_GE(latency.load(), 0) << "the order was not served before the tick";
    EXPECT_LT(latency.load(), 20000) << "µs from order to answer";
    EXPECT_GE(woke, deadline);
    EXPECT_TRUE(SentMessages().empty());

    // The tick itself takes no message: the early one was its message.
    set_timer_ticks(timer_ticks() + 1);
    message_service();
    EXPECT_TRUE(SentMessages().empty());

    // Between the next two ticks the second order goes at once.
    main_wait_tick(vm_mono_us() + 1000);
    EXPECT_EQ(SentMessages().size(), 1u);
}

TEST_F(MainLoopTick, WorkInATickDoesNotStretchIt)
{
    // 4 ms of work a tick: a loop that slept 10 ms after the work would
    // count about 71 ticks a second.
    g_ctlUpper.fcd_reset_check = [] { std::this_thread::sleep_for(std::chrono::milliseconds(4)); };
    const u32 ticks = run_loop_for(1000);
    EXPECT_GE(ticks, 96u);
    EXPECT_LE(ticks, 101u);
}

TEST_F(MainLoopTick, LongTickIsNotMadeUpInABurst)
{
    static std::atomic<int> calls{0};
    static std::atomic<i64> longEnd{0};
    static std::atomic<u32> longTick{0};
    calls = 0;
    // The 5th tick blocks for 200 ms, as a handler may.
    g_ctlUpper.fcd_reset_check = [] {
        if (++calls == 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            longEnd = vm_mono_us();
            longTick = timer_ticks();
        }
    };
    const u32 t0 = timer_ticks();
    std::thread loop([] { main_loop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    g_main = 1;
    loop.join();
    g_main = 0;
    ASSERT_GT(longTick.load(), t0);
    // About 200 ms left after the long tick, at 10 ms a tick: no burst of
    // the twenty ticks it missed.
    const u32 after = timer_ticks() - longTick.load();
    EXPECT_LE(after, 22u);
    EXPECT_GE(after, 15u);
}

} // namespace
