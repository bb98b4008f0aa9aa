// A deletion order of the main build, with the channel of its order, and
// the deletion flag that holds the e-mail worker back.
#pragma once
#include "board/types.h"

#define MD_Q_OWN_FIELDS                                                                                           \
    u8 channel;                                                                                                   \
    u8 spare[2];

int delete_operation_maint(u8 channel, u16 first, u16 last, u8 type);

u8 get_delete_status();
void set_delete_status();
void unset_delete_status();
