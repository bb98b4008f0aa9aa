// Base64 of the older build: one unbroken line for the authentication
// arguments, and the attachment form with CR LF after every 76 characters.
// Both stop at the end of their output buffer, whatever the input length.
#pragma once
#include "board/types.h"
#include "runtime/base64_groups.h"

// Room the attachment form needs for n input bytes, its NUL included.
constexpr u32 base64_bin_size(u32 n)
{
    return base64_chars(n) + (base64_chars(n) / 76 + 1) * 2 + 1;
}

// Room the one-line form needs for n input bytes, its NUL included.
constexpr u32 base64_line_size(u32 n)
{
    return base64_chars(n) + 1;
}

// n bytes as one line of the standard alphabet with '=' fill, then a NUL;
// the characters written before the NUL. Only whole groups that fit in
// size (the NUL included) are written.
u32 base64_encode(const u8 *in, char *out, u32 n, u32 size);
// n bytes with CR LF after every 76 characters and at the end of the text;
// the characters written, CR LF included (a NUL follows them). n below 1
// writes only the NUL and gives 0. Stops where the next group or line end
// would not fit in size.
u32 Base64_encode_Bin(const u8 *in, char *out, u32 n, u32 size);
// 1 for a character of the alphabet ('=' is not one), else 0.
int is_base64(unsigned char c);
