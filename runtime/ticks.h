// The main loop's tick counters. The main loop counts them on the main
// thread; the threads of every floor read them (the trace lines' head, the
// console's watchdog guard, the watchdog pulse). They live in the record of
// shared values (runtime/values.cpp).
#pragma once
#include "board/types.h"

u32 timer_ticks();                // tick counter, head of every trace line
void set_timer_ticks(u32 ticks);
u32 second_ticks();               // second tick counter, read by the watchdog guard
void set_second_ticks(u32 ticks);
