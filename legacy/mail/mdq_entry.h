// A deletion order of the older build: no channel byte; the end of a
// range is not itself deleted.
#pragma once
#include "board/types.h"

#define MD_Q_OWN_FIELDS

int delete_operation_maint(u16 first, u16 last, u8 type);
