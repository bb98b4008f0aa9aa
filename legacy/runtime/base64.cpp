#include "legacy/runtime/base64.h"

namespace {
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The group of up to 3 bytes at in (count 1..3) as 4 characters.
void group(const u8 *in, u32 count, char *out)
{
    const u32 g = u32(in[0]) << 16 | u32(count > 1 ? in[1] : 0) << 8 | u32(count > 2 ? in[2] : 0);
    out[0] = ALPHABET[g >> 18 & 63];
    out[1] = ALPHABET[g >> 12 & 63];
    out[2] = count > 1 ? ALPHABET[g >> 6 & 63] : '=';
    out[3] = count > 2 ? ALPHABET[g & 63] : '=';
}
} // namespace

u32 base64_encode(const u8 *in, char *out, u32 n, u32 size)
{
    if (size == 0)
        return 0;
    u32 o = 0;
    for (u32 i = 0; i < n && o + 4 < size; i += 3) {
        group(in + i, n - i < 3 ? n - i : 3, out + o);
        o += 4;
    }
    out[o] = 0;
    return o;
}

u32 Base64_encode_Bin(const u8 *in, char *out, u32 n, u32 size)
{
    if (size == 0)
        return 0;
    out[0] = 0;
    if (n < 1)
        return 0;
    u32 o = 0, line = 0;
    for (u32 i = 0; i < n; i += 3) {
        // A group, and the line end it may bring, must fit before the NUL.
        const bool ends_line = line + 4 == 76;
        if (o + 4 + (ends_line ? 2 : 0) + 1 > size)
            break;
        group(in + i, n - i < 3 ? n - i : 3, out + o);
        o += 4;
        line += 4;
        if (ends_line) {
            out[o++] = '\r';
            out[o++] = '\n';
            line = 0;
        }
    }
    if (line > 0 && o + 2 + 1 <= size) {
        out[o++] = '\r';
        out[o++] = '\n';
    }
    out[o] = 0;
    return o;
}

int is_base64(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ? 1
                                                                                                                : 0;
}
