// DSP start-up of the voice channels and PHY register access through the
// DSP.
#pragma once
#include "board/types.h"

// Starts the DSP library, opens DSP device 0 and checks its code version;
// a zero revision puts the board into DSP fault mode (never returns).
void Vdl_Init_Dev();

// PHY register read through the DSP: the value, or 0xFFFF when the DSP did
// not answer or the answer carries no value (a failed read).
u16 vdl_readRegMDII(u32 phyAddr, u32 reg);

// PHY register write through the DSP: 0 when the DSP answered; -1 no
// memory or no answer within 2 s; -3 the transport refused the command;
// -4 the command could not be registered for its answer.
i32 vdl_writeRegMDII(u32 phyAddr, u32 reg, u32 value);
