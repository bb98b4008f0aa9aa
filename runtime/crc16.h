// CRC-16 of the configuration files and of the web password check value:
// reflected polynomial 0x8408, no final xor, initial value chosen by the
// caller (0 everywhere in this system).
#pragma once
#include "board/types.h"

#include <array>

extern const std::array<u16, 256> awEccCrc16Table;

// The CRC register after data, continued from initial.
u16 EccCrc16(u16 initial, const u8 *data, u32 length);
