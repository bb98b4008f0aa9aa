// Ticks that only count. The main loop sleeps through coming ticks in
// which no step does more than count; each step of a tick tells in how
// many ticks it next does more (`*_due`: 1 is the coming tick, TICKS_NONE
// never while nothing changes), and counts so many ticks at once
// (`*_skip`, fewer than its due).
#pragma once
#include "board/types.h"

#include <initializer_list>

constexpr u32 TICKS_NONE = 0xFFFFFFFFu;

inline u32 ticks_min(u32 a, u32 b) { return a < b ? a : b; }

// A counter raised once a tick: in how many ticks it stands at a value
// congruent to r modulo m. The tick where the counter wraps to 0 is taken
// as due too: the rhythm breaks there.
inline u32 ticks_to_residue(u32 count, u32 m, u32 r)
{
    u32 j = static_cast<u32>((static_cast<u64>(r) + m - count % m) % m);
    if (j == 0)
        j = m;
    const u64 wrap = 0x100000000ull - count;
    return wrap < j ? static_cast<u32>(wrap) : j;
}

// A counter raised once a tick through 0 .. cycle-1 (it wraps to 0 at
// `cycle`): in how many ticks it next stands at one of `due` (ascending,
// each below `cycle`). A value outside the cycle is due at once.
inline u32 ticks_to_phase(u32 value, u32 cycle, std::initializer_list<u32> due)
{
    if (value >= cycle)
        return 1;
    for (u32 d : due)
        if (d > value)
            return d - value;
    return cycle - value + *due.begin();
}

// The same counter after n more ticks.
inline u32 ticks_phase_after(u32 value, u32 cycle, u32 n)
{
    return static_cast<u32>((static_cast<u64>(value) + n) % cycle);
}
