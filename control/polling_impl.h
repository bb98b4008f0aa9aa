// The parts of the poll supervision (control/polling.cpp) that each
// program has its own way, in its own file.
#pragma once
#include "board/types.h"

// Ticks without a poll of the call server, and the count of the board's
// own event polls (one every 2,000 ticks), at which the link is lost.
extern const u16 KESP_POLL_LOSS;
extern const u16 EVENT_POLL_LOSS;
// The link is lost: path 1 by the call server's polls, 2 by the board's;
// true when the board is to reset for it.
bool poll_link_lost(int path);
