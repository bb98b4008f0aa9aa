/*
 * Converts bytes to text and back, high digit first; the caller provides out, with 2 * n + 1
 * characters for encoding.
 */
#include "runtime/hex.h"

namespace {

int digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void hex_encode(const u8 *in, size_t n, char *out)
{
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[in[i] >> 4];
        out[2 * i + 1] = digits[in[i] & 15];
    }
    out[2 * n] = '\0';
}

// Bytes before a bad digit are already in out when this fails; "af" gives 10 << 4 | 15 = 175.
bool hex_decode(const char *in, size_t n, u8 *out)
{
    for (size_t i = 0; i < n; ++i) {
        const int hi = digit(in[2 * i]);
        if (hi < 0)
            return false;
        const int lo = digit(in[2 * i + 1]);
        if (lo < 0)
            return false;
        out[i] = static_cast<u8>(hi << 4 | lo);
    }
    return true;
}
