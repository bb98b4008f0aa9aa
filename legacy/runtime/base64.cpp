/*
 * Wraps one shared encoder, base64_groups, in two forms that differ only in its last two flags,
 * and tests single characters against the standard alphabet.
 */
#include "runtime/base64.h"

#include "runtime/base64_groups.h"

u32 base64_encode(const u8 *in, char *out, u32 n, u32 size)
{
    return base64_groups(in, out, n, size, false, false);
}

u32 Base64_encode_Bin(const u8 *in, char *out, u32 n, u32 size)
{
    return base64_groups(in, out, n, size, true, true);
}

int is_base64(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ? 1
                                                                                                                : 0;
}
