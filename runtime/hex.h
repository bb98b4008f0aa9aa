// Lowercase hexadecimal text of bytes, as the stored password forms use it.
#pragma once
#include "board/types.h"

#include <cstddef>

// Writes 2 * n digits and a NUL to out.
void hex_encode(const u8 *in, size_t n, char *out);
// Reads n bytes from 2 * n lowercase digits; false at any other character.
bool hex_decode(const char *in, size_t n, u8 *out);
