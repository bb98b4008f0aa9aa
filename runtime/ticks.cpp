/*
 * Defines two global tick counters, both zero at program start.
 */
#include "runtime/ticks.h"

u32 vm_timer_ticks;
u32 time_cnt_interval;
