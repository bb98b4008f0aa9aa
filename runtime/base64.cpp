#include "runtime/base64.h"

namespace {
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

u32 encode(const u8 *in, char *out, u32 n, bool breaks)
{
    u32 o = 0, line = 0;
    auto line_end = [&] {
        if (breaks && line == 76) {
            out[o++] = '\r';
            out[o++] = '\n';
            line = 0;
        }
    };
    u32 i = 0;
    for (; i + 3 <= n; i += 3) {
        get_base64_result(out + o, in + i);
        o += 4;
        line += 4;
        line_end();
    }
    if (i < n) {
        const u8 rest[3] = {in[i], u8(i + 1 < n ? in[i + 1] : 0), 0};
        get_base64_result(out + o, rest);
        out[o + 3] = '=';
        if (i + 1 == n)
            out[o + 2] = '=';
        o += 4;
        line += 4;
        line_end();
    }
    out[o] = 0;
    return o;
}
} // namespace

char get_base64_value(u32 v)
{
    return v < 64 ? ALPHABET[v] : 0;
}

void get_base64_result(char *out, const u8 *in)
{
    const u32 g = u32(in[0]) << 16 | u32(in[1]) << 8 | in[2];
    out[0] = get_base64_value(g >> 18 & 63);
    out[1] = get_base64_value(g >> 12 & 63);
    out[2] = get_base64_value(g >> 6 & 63);
    out[3] = get_base64_value(g & 63);
}

u32 base64_encode(const u8 *in, char *out, u32 n)
{
    return encode(in, out, n, true);
}

u32 base64_encode_line(const u8 *in, char *out, u32 n)
{
    return encode(in, out, n, false);
}
