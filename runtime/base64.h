// Base64 of the standard alphabet with '=' fill, as mail attachments and
// SMTP authentication carry it. Each program defines its own encoders below
// (the main build's in runtime/base64.cpp, the older build's in
// legacy/runtime/base64.cpp); both are declared here so that code both
// programs share can name the one its program has.
#pragma once
#include "board/types.h"
#include "runtime/base64_groups.h"

// The main build's.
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

// The older build's: one unbroken line for the authentication arguments,
// and the attachment form with CR LF after every 76 characters. Both stop
// at the end of their output buffer, whatever the input length.
// n bytes as one line, then a NUL; the characters written before the NUL.
// Only whole groups that fit in size (the NUL included) are written.
u32 base64_encode(const u8 *in, char *out, u32 n, u32 size);
// n bytes with CR LF after every 76 characters and at the end of the text;
// the characters written, CR LF included (a NUL follows them). n below 1
// writes only the NUL and gives 0. Stops where the next group or line end
// would not fit in size.
u32 Base64_encode_Bin(const u8 *in, char *out, u32 n, u32 size);
// 1 for a character of the alphabet ('=' is not one), else 0.
int is_base64(unsigned char c);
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
