// The base64 groups both programs' encoders write: the standard alphabet
// with '=' fill, lines of 76 characters ended by CR LF.
#pragma once
#include "board/types.h"

// Characters of n input bytes, without line ends or the NUL.
constexpr u32 base64_chars(u32 n) { return (n + 2) / 3 * 4; }

// The character of a 6-bit value (below 64).
char base64_char(u32 v);
// The group of up to 3 bytes at in (count 1..3) as 4 characters, '=' for
// the bytes missing.
void base64_group(const u8 *in, u32 count, char *out);

// n bytes (breaks: CR LF after every 76 characters; end_break: also after a
// last shorter line) then a NUL, as far as whole groups and their line ends
// fit in size with the NUL; the characters written before the NUL. size 0
// writes nothing.
u32 base64_groups(const u8 *in, char *out, u32 n, u32 size, bool breaks, bool end_break);
