// The preamble a user message may name in its header (40 bytes at offset
// 44): only the message's own preamble file on either volume is accepted,
// so a header can never make the board open another file.
#pragma once
#include "board/types.h"

inline constexpr u32 USR_HEADER_LEN = 132;
inline constexpr u32 USR_PREAMBLE_OFF = 44;
inline constexpr u32 USR_PREAMBLE_LEN = 40;

// 1 when the 40-byte field holds, NUL-terminated within it,
// "/mnt/nand1/msg/<num>.pre" or "/mnt/nand2/<num>.pre"; else 0 ("empty"
// included).
int usr_preamble_path_ok(u16 num, const char *field);
