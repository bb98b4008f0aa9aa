// The parts of the poll supervision (control/polling.cpp) that each
// program has its own way, in its own file.
#pragma once
#include "board/types.h"

// Ticks without a poll of the call server, and the count of the board's
// own event polls (one every 2,000 ticks), at which the link is lost.
extern const u16 KESP_POLL_LOSS;
extern const u16 EVENT_POLL_LOSS;
// The link is lost: path 1 by the call server's polls, 2 by the board's.
void poll_link_lost(int path);
// The reset after a lost link (shared): the cause recorded, then the
// reboot, 300 ms after a loss on path 1, 800 ms on path 2.
[[noreturn]] void poll_loss_reset(int path);
