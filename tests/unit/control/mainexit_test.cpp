// The end of the main loop through exit_mainapp.
#include "fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class MainLoopExit : public BoardFixture {};

TEST_F(MainLoopExit, EndsTheLoopAfterItsTick)
{
    watchdog_enable();
    std::atomic<int> result{-1};
    std::thread loop([&] { result = main_loop(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (timer_ticks() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const u32 at_exit = timer_ticks();
    exit_mainapp();
    loop.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_LE(timer_ticks() - at_exit, 1u);
    EXPECT_EQ(watchdog_switch(), 0);
    EXPECT_EQ(bench_gpio_word(BENCH_GPIO_WDT_ON), 0u);
}

} // namespace
