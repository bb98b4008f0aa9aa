// Base64 of the standard alphabet with '=' fill, as mail attachments and
// SMTP authentication carry it.
#pragma once
#include "board/types.h"
#include "runtime/base64_groups.h"

// The character of a 6-bit value, 0 for any value above 63.
char get_base64_value(u32 v);
// One group of 3 input bytes into 4 characters.
void get_base64_result(char *out, const u8 *in);
// Encodes n bytes into out with CR LF after every 76 characters, then a NUL;
// returns the characters written before the NUL. out must hold
// base64_encoded_size(n) bytes.
u32 base64_encode(const u8 *in, char *out, u32 n);
// The same as one line without breaks (authentication arguments).
u32 base64_encode_line(const u8 *in, char *out, u32 n);
// Room base64_encode needs for n input bytes, the NUL included.
constexpr u32 base64_encoded_size(u32 n)
{
    return base64_chars(n) + base64_chars(n) / 76 * 2 + 1;
}
