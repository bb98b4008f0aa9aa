/*
 * Encodes bytes as base64 by handing each call to the shared group writer, with a size worked out
 * from n that out must really have.
 */
#include "runtime/base64.h"

#include "runtime/base64_groups.h"

char get_base64_value(u32 v)
{
    return v < 64 ? base64_char(v) : 0;
}

void get_base64_result(char *out, const u8 *in)
{
    base64_group(in, 3, out);
}

u32 base64_encode(const u8 *in, char *out, u32 n)
{
    return base64_groups(in, out, n, base64_encoded_size(n), true, false);
}

u32 base64_encode_line(const u8 *in, char *out, u32 n)
{
    return base64_groups(in, out, n, base64_chars(n) + 1, false, false);
}
