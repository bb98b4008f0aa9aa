// DSP diagnostics: code version, PHY registers through the DSP's MDIO,
// network-interface and voice statistics displays, trace switches.
#pragma once
#include "board/types.h"

i32 vdl_getSpuCodeVersion(char *text);          // text of at least 256 bytes
u32 va_veryfySpuCodeVersion(char *text);        // the text's length, 0 failed
// The register value; 0xFFFF when the DSP gave none (no answer or too
// short), which the PHY access retries.
u16 vdl_readRegMDII(u8 phyAddr, u8 reg);
i32 vdl_writeRegMDII(u8 phyAddr, u8 reg, u16 value);

// Statistics blocks hold at least this many 32-bit words.
constexpr u32 VDL_STAT_WORDS = 62;
i32 vdl_statNIF(u8 nif, u32 *words);
i32 va_RetNif(u8 nif, u32 *words);
i32 va_StatisticsNIF(u8 nif);
i32 vdl_statVoipCombinedVoice(u32 connId, u32 *words);
u32 va_DirectionConvN2V(u32 code);
i32 va_RetVoipCombinedVoice(u32 channel, u8 direction, u32 *words);
i32 va_StatisticsVoipCombinedVoice(u32 channel, u32 code);

void set_command_for_ud_trace(u32 ip, const u8 *mac);
void ud_set_trace_port(i32 port, u8 on);
void ud_set_spu_trace_port(i32 port, u8 bits);
