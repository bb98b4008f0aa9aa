// The agent's traces: straight to the standard output (not the console's
// print queue), only while the trace switch is on, by category.
#pragma once
#include "board/types.h"

// Trace categories of debug_level.
enum : u8 {
    DEBUG_CONFIG = 1,
    DEBUG_STATE = 2,
    DEBUG_TLV = 4,
    DEBUG_MSAP = 8,
    DEBUG_INT = 16,
    DEBUG_SNMP = 32,
    DEBUG_ALL = 64,
    DEBUG_EXCESSIVE = 128,
};

void debug_set_flags(u8 flags);
// Clears the lowest n bits (n up to 8).
void debug_reset_flags(u32 n);
// Adds categories by letter: 'A' all, c s t m i n e x one each.
void debug_alpha_set_flags(const char *letters);

bool lldp_tracing();
void debug_lldp_printf(u8 category, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The bytes as "xx " each, then a line end.
void debug_hex_printf(u8 category, const u8 *bytes, u32 length);
// A size line, then 16 bytes a line: offset, hexadecimal, characters.
void debug_hex_dump(u8 category, const u8 *bytes, u32 length);
