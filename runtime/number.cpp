/*
 * Builds the number digit by digit ("42" gives 4, then 4 * 10 + 2); a null text also gives 0, so 0
 * alone does not prove valid input.
 */
#include "runtime/number.h"

#include "runtime/print.h"

#include <cctype>
#include <cstring>

u32 char2num(const char *text)
{
    if (!text)
        return 0;
    u8 length = static_cast<u8>(std::strlen(text));
    u32 value = 0;
    for (u8 i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) {
            mt_printf(" invalid message number\r\n\r\n");
            return 0;
        }
        value = value * 10u + (c - '0');
    }
    return value;
}
