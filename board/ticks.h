// The main loop's tick timing, for the bench's figures. On the board it
// costs nothing.
#pragma once
#include "board/types.h"

// Called at the start of every main-loop tick with how late it starts
// against its deadline, in microseconds (0 or more).
void board_tick_started(i64 late_us);

// On the bench the figures are a state file, board_path("/var/bench/ticks"),
// of little-endian u32 words, by index; a test or benchmark clears them by
// writing 0 to the words it reads.
enum {
    BENCH_TICKS_MAGIC = 0,    // 0x4B435456, the bytes "VTCK"
    BENCH_TICKS_VERSION = 1,  // 1
    BENCH_TICKS_COUNT = 2,    // ticks started
    BENCH_TICKS_MAX_US = 3,   // the latest start of a tick, in us
    BENCH_TICKS_LATE20 = 4,   // ticks that started more than 20 ms late
    BENCH_TICKS_WORDS = 8,
};
enum : u32 {
    BENCH_TICKS_MAGIC_VALUE = 0x4B435456u,
    BENCH_TICKS_LAYOUT = 1,
};
