// The console's watchdog guard of a stalled main loop.
#include "runtime/gpio.h"
#include "runtime/ticks.h"
#include "runtime/uart.h"

#include <gtest/gtest.h>

namespace {

// Pulses of a stalled loop, one check per call: 49 and then none.
TEST(WatchdogGuard, CoversFortyNineChecksOfAStall)
{
    struct {
        u8 watchdog;
        int pulses;
    } cases[] = {{1, 49}, {0, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.watchdog);
        set_watchdog_switch(c.watchdog);
        set_second_ticks(3);   // not a multiple of 5: only a forced pulse counts
        uart_guard_state st;
        st.last_ticks = 3;
        u32 before = watchdog_pulses();
        int pulsed = 0;
        for (int i = 0; i < 80; i++)
            pulsed += uart_GuardCheck(&st);
        EXPECT_EQ(pulsed, c.pulses);
        EXPECT_EQ(watchdog_pulses() - before, static_cast<u32>(c.pulses));
    }

    // The loop moves again: the stall count starts from 0.
    set_watchdog_switch(1);
    uart_guard_state st;
    set_second_ticks(8);
    for (int i = 0; i < 70; i++)
        uart_GuardCheck(&st);
    set_second_ticks(9);
    EXPECT_EQ(uart_GuardCheck(&st), 0);   // a change is no stall
    int pulsed = 0;
    for (int i = 0; i < 70; i++)
        pulsed += uart_GuardCheck(&st);
    EXPECT_EQ(pulsed, 49);
    set_watchdog_switch(0);
}

} // namespace
