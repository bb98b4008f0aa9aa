// Station numbers as text: the packed-digit form of the call server's
// logical numbers and the decimal form of physical numbers.
#pragma once
#include "board/types.h"

// Writes the 8 nibbles of v, most significant first, into out (at least 10
// bytes): 1-9 as digits, 10 as '0', 11 as '*', 12 as '#'; other nibbles are
// skipped.
void change_logical_to_string(u32 v, char *out);
// Writes 1 to 65535 as decimal text without leading zeros (out at least 6
// bytes); 0 leaves out unchanged.
void change_physical_to_string(u16 v, char *out);
