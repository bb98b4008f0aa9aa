// The main loop sleeps through the ticks that would only count: the
// ticks it runs are those with work, every count comes out as if each tick
// had run, an order wakes it at once, and the tick counters follow the
// clock while it sleeps.
#include "idle_equiv.h"
#include "control/mainstate.h"
#include "control/devstate.h"
#include "control/regstate.h"

#include "board/clock.h"
#include "control/idleticks.h"
#include "runtime/wake.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using idle_equiv::Case;

class IdleTicks : public idle_equiv::Fixture, public ::testing::WithParamInterface<Case> {};

TEST_P(IdleTicks, TicksCountedAtOnceEndAsTicksRun)
{
    idle_equiv::Check(GetParam(), [this] { return SentMessages(); });
}

void registered()
{
    reg_state().callid_set = reg_state().cadence_set = 1;
}

INSTANTIATE_TEST_SUITE_P(
    States, IdleTicks,
    ::testing::Values(
        Case{"unregistered_retrying", 400, false, 0, 0,
             [] {
                 set_watchdog_switch(1);
                 reg_state().retry_ticks = 37;
             }},
        Case{"unregistered_link_down", 300, false, 0, 0,
             [] {
                 dev_state().link_status = 0;
                 dev_state().reg_flash_count = 50;
             }},
        Case{"registered_first_tick_switch_and_own_polls", 2100, false, 0, 1,
             [] {
                 registered();
                 set_watchdog_switch(1);
                 dev_state().stop_reg_flash = 0;
                 reg_state().event_polls = 1990;
                 set_second_ticks(7);
             }},
        Case{"registered_no_statistics_asked", 700, false, 0, 0,
             [] {
                 registered();
                 set_watchdog_switch(1);
                 idle_equiv::g_statsPending = false;
                 set_second_ticks(60);
             }},
        Case{"registered_flash_order", 400, false, 0, 0,
             [] {
                 registered();
                 dev_state().req_led_flash = 1;
                 dev_state().led_flash_cnt = 40;
                 dev_state().s1_flash_count = 30;
             }},
        Case{"registered_flash_ended", 200, false, 0, 0,
             [] {
                 registered();
                 dev_state().led_once_flag = 1;
                 dev_state().led_flash_cnt = 12;
             }},
        Case{"download_holds_registration_and_polls", 300, false, 0, 0,
             [] {
                 registered();
                 set_watchdog_switch(1);
                 g_bDownloading = 1;
                 reg_state().event_polls = 1999;
             }},
        Case{"call_server_polls_lost", 60, false, 0, 0,
             [] {
                 registered();
                 reg_state().kesp_polls = 13990;
             }},
        Case{"recording_volumes_full", 60, true, (1u << 3) | (1u << 6), 0,
             [] {
                 dev_state().link_status = 0;
                 main_state().clear_rx_ch = 5;
             }},
        Case{"counters_wrap", 400, false, 0, 0,
             [] {
                 registered();
                 set_watchdog_switch(1);
                 set_second_ticks(0xFFFFFF00u);
                 reg_state().event_polls = 65500;
             }}),
    [](const auto &info) { return std::string(info.param.name); });

class MainLoopSleep : public BoardFixture {
protected:
    ctl_upper saved{};
    void SetUp() override
    {
        BoardFixture::SetUp();
        saved = g_ctlUpper;
        main_state().end = 0;
        s_runs.clear();
        // Playback threads are bound and none has ended: nothing to reap.
        g_ctlUpper.fcd_reset_check = [] { s_runs.push_back({board_mono_us(), timer_ticks(), second_ticks()}); };
        g_ctlUpper.fcd_reset_pending = [] { return false; };
        dev_state().link_status = 0;
        reg_state().kesp_polls = 0;
        reg_state().event_polls = 0;
        dev_state().reg_flash_count = 0;
        set_timer_ticks(0);
    }
    void TearDown() override
    {
        g_ctlUpper = saved;
        main_state().end = 0;
        set_watchdog_switch(0);
    }

    struct Run {
        i64 at;
        u32 timer, second;
    };
    static inline std::vector<Run> s_runs;

    static void poll_order(i32 post)
    {
        u8 m[9] = {0, 0, 0, 0, 0, 2, 0x1D, 0, 0};
        ASSERT_EQ(ptMsgQSendType3Msg(post, PROT_RX, MPPPCmd, 2, nullptr, 0, m, sizeof m), 0);
    }

    template <class F> static bool eventually(F cond)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // The main loop, each tick it runs noted, until the first tick at or
    // after the given clock time.
    static int run_loop_until(i64 end_us)
    {
        static i64 s_end;
        s_end = end_us;
        g_ctlUpper.fcd_reset_check = [] {
            s_runs.push_back({board_mono_us(), timer_ticks(), second_ticks()});
            if (board_mono_us() >= s_end)
                main_state().end = 1;
        };
        return main_loop();
    }

    // The loop sleeps on its wake.
    static bool asleep() { return ptMsgQWake(APP_MAIN).armed.load() != 0; }
};

TEST_F(MainLoopSleep, RunsOnlyTheTicksWithWorkEachAtItsTime)
{
    // Unregistered with the link down: the LED chase changes every 25 ticks
    // and the watchdog line toggles every 5th tick; the ticks between only
    // count. On virtual time that moves to each deadline, every tick run
    // starts exactly at its place on the 10 ms grid.
    bench_clock_virtual(true);
    set_watchdog_switch(1);
    const u32 pulses = watchdog_pulses();
    const i64 t0 = board_mono_us();
    ASSERT_EQ(run_loop_until(t0 + 1000000), 0);
    ASSERT_FALSE(s_runs.empty());
    std::vector<u32> want;
    for (u32 t = 1; t <= 101; t++)
        if ((t - 1) % 5 == 0 || t % 101 == 1 || t % 101 == 26 || t % 101 == 51 || t % 101 == 76)
            want.push_back(t);
    std::vector<u32> got;
    for (const Run &r : s_runs) {
        got.push_back(r.timer);
        EXPECT_EQ(r.at - t0, i64(r.timer - 1) * 10000) << "tick " << r.timer;
        EXPECT_EQ(r.second, r.timer) << "tick " << r.timer;
    }
    EXPECT_EQ(got, want);
    // Watchdog pulses as every tick had run: on the ticks 1, 6, .. 101.
    EXPECT_EQ(watchdog_pulses() - pulses, 21u);
}

TEST_F(MainLoopSleep, WatchdogOffSleepsToTheNextLedChange)
{
    bench_clock_virtual(true);
    const i64 t0 = board_mono_us();
    ASSERT_EQ(run_loop_until(t0 + 1000000), 0);
    std::vector<u32> got;
    for (const Run &r : s_runs)
        got.push_back(r.timer);
    EXPECT_EQ(got, (std::vector<u32>{1, 26, 51, 76, 102}));
}

TEST_F(MainLoopSleep, OrderWakesItAtOnceAndCountersFollowTheClock)
{
    // The clock stands still unless the test moves it: the loop sleeps
    // through its idle ticks while other threads read the counters.
    bench_clock_virtual();
    const i64 t0 = board_mono_us();
    std::atomic<int> result{-1};
    std::thread loop([&] { result = main_loop(); });
    // Tick 1 ran at t0; its chase step is at 1, the next at 26.
    ASSERT_TRUE(eventually([] { return !s_runs.empty() && asleep(); }));
    EXPECT_EQ(timer_ticks(), 1u);
    bench_clock_advance_to(t0 + 35000);   // the slots of ticks 2 to 4 have begun
    EXPECT_EQ(timer_ticks(), 4u);
    EXPECT_EQ(second_ticks(), 4u);
    EXPECT_EQ(s_runs.size(), 1u) << "ticks 2 to 4 only count";

    // An order is served while the clock stands: no tick had to come.
    poll_order(post);
    std::vector<std::vector<u8>> sent;
    ASSERT_TRUE(eventually([&] {
        for (auto &m : SentMessages())
            sent.push_back(m);
        return !sent.empty();
    }));
    EXPECT_EQ(board_mono_us(), t0 + 35000);
    EXPECT_EQ(timer_ticks(), 4u);

    // The order's tick (5) had its message and only counts; the ticks go
    // on where they were: tick 26 at 250 ms.
    bench_clock_advance_to(t0 + 249999);
    EXPECT_EQ(timer_ticks(), 25u);
    bench_clock_advance_to(t0 + 250000);
    ASSERT_TRUE(eventually([] { return s_runs.size() >= 2; }));
    EXPECT_EQ(s_runs[1].timer, 26u);
    EXPECT_EQ(s_runs[1].at, t0 + 250000);
    EXPECT_EQ(s_runs[1].second, 26u);

    exit_mainapp();
    loop.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(s_runs.size(), 2u) << "the exit ends the sleep without a tick";
}

TEST_F(MainLoopSleep, RingMakesItLookAgain)
{
    // A playback thread that ends rings the loop: the next tick runs to
    // reap it, though the ticks before the next LED change only counted.
    bench_clock_virtual();
    const i64 t0 = board_mono_us();
    static std::atomic<bool> s_ended{false};
    s_ended = false;
    g_ctlUpper.fcd_reset_pending = [] { return s_ended.load(); };
    g_ctlUpper.fcd_reset_check = [] {
        s_runs.push_back({board_mono_us(), timer_ticks(), second_ticks()});
        s_ended = false;
    };
    std::atomic<int> result{-1};
    std::thread loop([&] { result = main_loop(); });
    ASSERT_TRUE(eventually([] { return !s_runs.empty() && asleep(); }));
    bench_clock_advance_to(t0 + 72000);
    s_ended = true;
    main_loop_ring();
    // Once it has looked (it sleeps again), tick 9 runs at the start of
    // its slot, 80 ms.
    ASSERT_TRUE(eventually([] { return asleep(); }));
    EXPECT_EQ(s_runs.size(), 1u);
    bench_clock_advance_to(t0 + 80000);
    ASSERT_TRUE(eventually([] { return s_runs.size() >= 2; }));
    EXPECT_EQ(s_runs[1].timer, 9u);
    EXPECT_EQ(s_runs[1].at, t0 + 80000);
    exit_mainapp();
    loop.join();
    EXPECT_EQ(result.load(), 0);
}

} // namespace
