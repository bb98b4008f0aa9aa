// Pre-built DSP commands, sent by index and patched in place before sending.
#pragma once
#include <array>

#include "board/types.h"

// One entry: the three header words of a DSP library message and the DSP
// command it carries (parameter words little-endian, as the library takes
// them).
struct PassThruCmd {
    u16 usTypeFlags;
    u16 usFifoSize;
    u16 usChnlId;     // 0xFFFF in device-level entries
    u16 usReserved;
    u32 uiFifoLen;
    u8 aucCmd[512];
};

constexpr u32 PASSTHRU_CMD_COUNT = 72;
// Entry 64: the DSP passes frames to 01-80-C2-00-00-0E (LLDP) to the host.
constexpr u8 PASSTHRU_LLDP_MCAST = 64;

extern std::array<PassThruCmd, PASSTHRU_CMD_COUNT> g_stPassThruCmds;

// Sends entry index to the DSP device as a device-level pass-through
// command and waits for its answer; the result is only logged.
void Set_PassThru_Cmd_Device(u8 index);
