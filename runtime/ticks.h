// The main loop's tick counters. The main loop counts them; they live here
// because the threads of every floor read them (the trace lines' head, the
// console's watchdog guard, the watchdog pulse).
#pragma once
#include "board/types.h"

extern u32 vm_timer_ticks;      // tick counter, head of every trace line
extern u32 time_cnt_interval;   // second tick counter, read by the watchdog guard
