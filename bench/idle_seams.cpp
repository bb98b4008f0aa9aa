// What the board's idle tick costs at the platform seams: the stall point
// the main loop passes, and the LED and watchdog requests of each tick.
#include "board/faults.h"
#include "board/gpio.h"
#include "board/paths.h"
#include "tests/tmpdir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
int gpio_fd()
{
    // A board root of its own, removed at exit.
    static int fd = [] {
        const std::string dir = test_tmp::make_for_process("vmb-idle-");
        if (!dir.empty())
            board_set_root(dir);
        return board_gpio_open();
    }();
    return fd;
}

void BM_FaultPointPass(benchmark::State &state)
{
    for (auto _ : state)
        board_fault_point("main");
}
BENCHMARK(BM_FaultPointPass);

void BM_GpioLedRequest(benchmark::State &state)
{
    int fd = gpio_fd();
    u32 req = 92;
    for (auto _ : state) {
        benchmark::DoNotOptimize(board_gpio_ioctl(fd, req));
        req ^= 92 ^ 93;
    }
}
BENCHMARK(BM_GpioLedRequest);

void BM_GpioWatchdogPulse(benchmark::State &state)
{
    int fd = gpio_fd();
    u32 req = 82;
    for (auto _ : state) {
        benchmark::DoNotOptimize(board_gpio_ioctl(fd, req));
        req ^= 82 ^ 83;
    }
}
BENCHMARK(BM_GpioWatchdogPulse);
} // namespace

BENCHMARK_MAIN();
