// Multicast groups the DSP is told to receive (at most 20).
#pragma once
#include "board/types.h"

constexpr int MC_GROUPS = 20;

// 1 added (and sent to the DSP), 2 already present, 0 table full.
u8 register_mcaddress(u32 group);
// Forgets every group (the table as at start).
void mc_clear_groups();
