/*
 * Turns bytes into base64 text three at a time, counting the output and the current line so that
 * writing stops before the given size is exceeded.
 */
#include "runtime/base64_groups.h"

namespace {
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr u32 kLine = 76;
} // namespace

char base64_char(u32 v) { return ALPHABET[v & 63]; }

void base64_group(const u8 *in, u32 count, char *out)
{
    // Missing bytes count as zero bits: the single byte 0x4D gives 0x4D0000, indexes 19 and 16,
    // hence TQ==.
    const u32 g = u32(in[0]) << 16 | u32(count > 1 ? in[1] : 0) << 8 | u32(count > 2 ? in[2] : 0);
    out[0] = ALPHABET[g >> 18 & 63];
    out[1] = ALPHABET[g >> 12 & 63];
    out[2] = count > 1 ? ALPHABET[g >> 6 & 63] : '=';
    out[3] = count > 2 ? ALPHABET[g & 63] : '=';
}

u32 base64_groups(const u8 *in, char *out, u32 n, u32 size, bool breaks, bool end_break)
{
    if (size == 0)
        return 0;
    u32 o = 0, line = 0;
    for (u32 i = 0; i < n; i += 3) {
        // A group, and the line end it may bring, must fit before the NUL.
        const bool ends_line = breaks && line + 4 == kLine;
        // With breaks, the 19th group starts at 72 and needs 72 + 4 + 2 + 1 = 79 bytes.
        if (o + 4 + (ends_line ? 2 : 0) + 1 > size)
            break;
        base64_group(in + i, n - i < 3 ? n - i : 3, out + o);
        o += 4;
        line += 4;
        if (ends_line) {
            out[o++] = '\r';
            out[o++] = '\n';
            line = 0;
        }
    }
    if (end_break && line > 0 && o + 2 + 1 <= size) {
        out[o++] = '\r';
        out[o++] = '\n';
    }
    out[o] = 0;
    return o;
}
