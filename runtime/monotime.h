// Milliseconds of the monotonic clock: the base of every time-out.
#pragma once
#include "board/types.h"

#include <ctime>

inline i64 mono_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
