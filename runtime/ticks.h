// The main loop's tick counters. The main loop counts them on the main
// thread; the threads of every floor read them (the trace lines' head, the
// console's watchdog guard, the watchdog pulse). They live in the record of
// shared values (runtime/values.cpp).
#pragma once
#include "board/types.h"

struct vm_wake;

u32 timer_ticks();                // tick counter, head of every trace line
void set_timer_ticks(u32 ticks);
u32 second_ticks();               // second tick counter, read by the watchdog guard
void set_second_ticks(u32 ticks);
// When second_ticks() last changed, on the monotonic clock (-1: never set).
i64 second_ticks_changed_us();

// The main loop sleeps through ticks that would only count. Meanwhile the
// two counters run on by the clock, as they would have: the loop tells
// from which tick slot (its start on the monotonic clock) and for how many
// ticks at most. While a tick's work runs they stand, as they always did.
void ticks_sleep_begin(i64 first_us, i64 tick_us, u32 span);
// The sleep is over: both counters take the ticks whose slots have begun
// by `now_us` (at most the span), and so many are returned.
u32 ticks_sleep_end(i64 now_us);
// Of `span` ticks from the slot at `first_us`, those begun by `now_us`.
u32 ticks_begun(i64 first_us, i64 tick_us, u32 span, i64 now_us);

// A thread that changes what the main loop's coming ticks do (a flag the
// loop reads, work it is to reap) rings the loop, so that it looks again
// instead of sleeping on through the ticks it thought would only count.
void main_loop_ring();
// The loop's wake, set by the main loop before it sleeps the first time.
void set_main_loop_wake(vm_wake *wake);
