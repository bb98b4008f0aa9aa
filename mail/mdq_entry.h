// A deletion order of the main build, with the channel of its order, and
// the deletion flag that holds the e-mail worker back.
#pragma once
#include "board/types.h"

#include <atomic>

struct md_q_entry {
    u16 first;     // first station of the range (physical number)
    u16 last;      // last station, included
    u8 type;       // 1: every user message of the board; 0: stations first..last
    u8 channel;
    u8 spare[2];
};

int delete_operation_maint(u8 channel, u16 first, u16 last, u8 type);

u8 get_delete_status();
void set_delete_status();
void unset_delete_status();
