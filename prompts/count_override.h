// The console's test override of the spoken message counts: 0 is off;
// otherwise its low 16 bits stand for the counts of every message-count
// order of the role-composer families. The console writes it, the
// composers read it once per order.
#pragma once
#include "board/types.h"
#include "runtime/relaxed.h"

extern relaxed<u32> msg_flag;
