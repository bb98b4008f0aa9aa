/*
 * Turns packed nibbles or a 16-bit value into text in the caller's buffer; neither function keeps
 * state.
 */
#include "channel/numtext.h"

#include <cstdio>

void change_logical_to_string(u32 v, char *out)
{
    int n = 0;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const u32 d = v >> shift & 0xF;
        // 0x12A0000C gives 120#, as its zero nibbles add nothing.
        if (d >= 1 && d <= 9)
            out[n++] = char('0' + d);
        else if (d == 10)
            out[n++] = '0';
        else if (d == 11)
            out[n++] = '*';
        else if (d == 12)
            out[n++] = '#';
    }
    out[n] = 0;
}

void change_physical_to_string(u16 v, char *out)
{
    if (v != 0)
        std::snprintf(out, 6, "%u", unsigned(v));
}
