// The console's watchdog guard of a stalled main loop.
#include "board/clock.h"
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

// A main loop that sleeps through ticks that only count is no stall: its
// counter runs on by the clock, tick by tick, for the guard and every
// trace line; a loop that does not wake at the end of its sleep stalls.
TEST(WatchdogGuard, SleepingLoopIsNoStallUntilItsSleepIsOver)
{
    bench_clock_virtual();
    set_watchdog_switch(1);
    set_timer_ticks(100);
    set_second_ticks(3);
    uart_guard_state st;
    st.last_ticks = 3;
    const i64 first = board_mono_us() + 4000;   // the next tick's slot
    ticks_sleep_begin(first, 10000, 120);
    EXPECT_EQ(timer_ticks(), 100u);
    bench_clock_advance_to(first);
    EXPECT_EQ(timer_ticks(), 101u);
    EXPECT_EQ(second_ticks(), 4u);
    bench_clock_advance_to(first + 9999);
    EXPECT_EQ(timer_ticks(), 101u);
    u32 before = watchdog_pulses();
    for (int check = 1; check <= 11; check++) {
        bench_clock_advance_to(first + check * 100000);
        EXPECT_EQ(uart_GuardCheck(&st), 0) << "check " << check;
    }
    EXPECT_EQ(watchdog_pulses(), before);
    EXPECT_EQ(second_ticks(), 3u + 111u);
    // Past its 120 ticks the counters stand: the loop should have woken.
    bench_clock_advance_to(first + 1300000);
    EXPECT_EQ(timer_ticks(), 220u);
    EXPECT_EQ(uart_GuardCheck(&st), 0);   // it moved since the last check
    EXPECT_EQ(uart_GuardCheck(&st), 1);
    // The loop wakes: both counters keep what they ran on to.
    EXPECT_EQ(ticks_sleep_end(board_mono_us()), 120u);
    EXPECT_EQ(timer_ticks(), 220u);
    EXPECT_EQ(second_ticks(), 123u);
    set_watchdog_switch(0);
}

// The checks keep to a 100 ms grid; one made a whole period late starts
// the grid again from then, rather than running the missed checks at once
// (each would count 100 ms of a stall that had not lasted as long).
TEST(WatchdogGuard, LateCheckStartsTheGridAgain)
{
    struct {
        i64 due, now, next;
    } cases[] = {
        {1000000, 1000000, 1100000},   // on time
        {1000000, 1003000, 1100000},   // a little late: the grid holds
        {1000000, 1099999, 1100000},
        {1000000, 1100000, 1200000},   // a whole period late: from now
        {1000000, 3450000, 3550000},   // seconds late: one check, not 24
    };
    for (auto &c : cases)
        EXPECT_EQ(uart_GuardNextCheckUs(c.due, c.now), c.next) << c.due << " " << c.now;
}

} // namespace
