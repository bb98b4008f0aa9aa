// The parts of the poll supervision (control/polling.cpp) in which the
// programs differ: profile values, and the main build's steps after a
// lost link in a file of its own.
#pragma once
#include "board/types.h"
#include "vmb_profile.h"

// Ticks without a poll of the call server, and the count of the board's
// own event polls (one every 2,000 ticks), at which the link is lost.
constexpr u16 KESP_POLL_LOSS = VMB_PROFILE_KESP_POLL_LOSS;
constexpr u16 EVENT_POLL_LOSS = VMB_PROFILE_EVENT_POLL_LOSS;
// The link is lost: path 1 by the call server's polls, 2 by the board's;
// true when the board is to reset for it (VMB_PROFILE_LINK_LOSS_STEPS).
bool poll_link_lost(int path);
