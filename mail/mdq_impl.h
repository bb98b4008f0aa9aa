// What both builds' deletion orders share with the ring and its worker.
#pragma once
#include "board/types.h"

// The callee text of a header (up to its NUL within the 6 bytes) against a
// station text.
bool md_same_callee(const char field[6], const char *station);
bool md_q_empty();
long md_ticks();
u32 md_q_next(u32 i);
