// Number parsing shared by the console, the start-up settings and mail.
#pragma once
#include "board/types.h"

// Decimal value of a text of digits; 0 for an empty text; a text with any
// other character prints " invalid message number" and gives 0.
u32 char2num(const char *text);
