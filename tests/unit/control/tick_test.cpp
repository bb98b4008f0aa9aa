// Length of a main-loop tick: 10 ms on the board; the bench may shorten it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "board/paths.h"
#include "control/mainloop.h"

namespace {

struct TickCase {
    const char *name;
    const char *root;    // "" is the board
    const char *env;     // nullptr: not set
    int want;
};

class TickLength : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickLength, IsReadOnceFromTheBenchSetting)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TickCase &c = GetParam();
    // A fresh process each time: the length is read once per process.
    EXPECT_EXIT(
        {
            board_set_root(c.root);
            if (c.env)
                setenv("VMB_TICK_MS", c.env, 1);
            else
                unsetenv("VMB_TICK_MS");
            const int first = static_cast<int>(vm_tick_ms());
            setenv("VMB_TICK_MS", "7", 1);
            _exit(vm_tick_ms() == static_cast<u32>(first) ? first : 99);
        },
        ::testing::ExitedWithCode(c.want), "");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TickLength,
    ::testing::Values(TickCase{"bench_default", "/tmp", nullptr, 10},
                      TickCase{"bench_short", "/tmp", "1", 1},
                      TickCase{"bench_zero", "/tmp", "0", 10},
                      TickCase{"bench_longer", "/tmp", "25", 10},
                      TickCase{"bench_garbage", "/tmp", "3ms", 10},
                      TickCase{"board_ignores_it", "", "1", 10}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
