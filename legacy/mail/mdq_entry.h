// A deletion order of the older build: no channel byte; the end of a
// range is not itself deleted.
#pragma once
#include "board/types.h"

struct md_q_entry {
    u16 first;     // first station of the range (physical number)
    u16 last;      // end of the range, itself not included
    u8 type;       // 1: every user message of the board; 0: stations first..last
};

int delete_operation_maint(u16 first, u16 last, u8 type);
