// The end of the main loop through exit_mainapp.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Runs main_loop in a thread of its own, waits for three working ticks, then checks that
// exit_mainapp ends it with result 0 and the watchdog off.
class MainLoopExit : public BoardFixture {};

std::atomic<int> g_ran{0};

TEST_F(MainLoopExit, EndsTheLoopAfterItsTick)
{
    const ctl_upper saved = g_ctlUpper;
    // The ticks that run (with work: the watchdog's every 5th), counted.
    g_ctlUpper.fcd_reset_check = [] { g_ran++; };
    g_ctlUpper.fcd_reset_pending = [] { return false; };
    watchdog_enable();
    std::atomic<int> result{-1};
    std::thread loop([&] { result = main_loop(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (g_ran < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Read before the exit, so a tick already under way may still add one.
    const int at_exit = g_ran;
    exit_mainapp();
    loop.join();
    // Restored after the join, because the loop thread calls these hooks until it ends.
    g_ctlUpper = saved;
    EXPECT_EQ(result.load(), 0);
    EXPECT_GE(at_exit, 3);
    EXPECT_LE(g_ran - at_exit, 1) << "no tick after the one running at the exit";
    EXPECT_EQ(watchdog_switch(), 0);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_WDT_ON), 0u);
}

} // namespace
