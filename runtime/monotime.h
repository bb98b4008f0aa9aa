// Milliseconds of the monotonic clock: the base of every time-out.
#pragma once
#include "board/clock.h"

#include <ctime>

inline i64 mono_ms() { return board_mono_us() / 1000; }
