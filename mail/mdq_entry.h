// A deletion order of the main build, with the channel of its order.
#pragma once
#include "board/types.h"

#define MD_Q_OWN_FIELDS                                                                                           \
    u8 channel;                                                                                                   \
    u8 spare[2];

int delete_operation_maint(u8 channel, u16 first, u16 last, u8 type);
