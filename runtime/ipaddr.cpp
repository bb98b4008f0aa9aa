/*
 * Checks typed addresses strictly and tests masks by bit arithmetic; out stays untouched unless
 * the whole text passes.
 */
#include "runtime/ipaddr.h"

bool ip_parse_dotted(const char *text, u32 *out)
{
    if (!text)
        return false;
    u32 value = 0;
    const char *p = text;
    for (int part = 0; part < 4; part++) {
        if (part > 0 && *p++ != '.')
            return false;
        if (*p < '0' || *p > '9')
            return false;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9')
            return false;
        u32 octet = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            octet = octet * 10 + static_cast<u32>(*p++ - '0');
            digits++;
        }
        if (octet > 255)
            return false;
        value = value << 8 | octet;
    }
    if (*p)
        return false;
    if (out)
        *out = value;
    return true;
}

bool ip_mask_contiguous(u32 mask)
{
    u32 inverted = ~mask;
    // The mask 0xFFFFFF00 inverts to 0xFF, and 0xFF & 0x100 is 0; a gap in the ones leaves a bit
    // set. 0 and all ones pass too.
    return (inverted & (inverted + 1)) == 0;
}
