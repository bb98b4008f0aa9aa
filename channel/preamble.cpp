/*
 * Checks that the field ends in a NUL within its 40 bytes, so strcmp cannot overrun, then compares
 * it with both permitted paths.
 */
#include "channel/preamble.h"

#include <cstdio>
#include <cstring>

int usr_preamble_path_ok(u16 num, const char *field)
{
    if (!field || !std::memchr(field, 0, USR_PREAMBLE_LEN))
        return 0;
    char own[USR_PREAMBLE_LEN];
    std::snprintf(own, sizeof own, "/mnt/nand1/msg/%u.pre", unsigned(num));
    if (std::strcmp(field, own) == 0)
        return 1;
    std::snprintf(own, sizeof own, "/mnt/nand2/%u.pre", unsigned(num));
    return std::strcmp(field, own) == 0 ? 1 : 0;
}
