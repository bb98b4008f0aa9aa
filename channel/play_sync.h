// What the main build's engine keeps per channel for the end of a play: the
// drain semaphore and whether a drain was asked, the semaphore a VoP switch
// waits on for the next answered indication, the end-of-play flag the next
// play start reads, and the gain step of the connect order's IE 25. The
// older engine ends plays without a drain, keeps no end-of-play flag and
// sets no gains: only the main build takes channel/play_sync.cpp.
#pragma once
#include "board/types.h"

struct chan_play_sync {
    void *drain_sem;      // posted by the DSP receive thread's drain hook
    void *ind_sem;        // under the channel's indication lock
    u8 ind_wait;
    u8 drain_requested;
    u8 gain_idx;
    u8 end_of_play;
};

// The record of channel ch (< ORZ_MAX_CHANNEL); a channel reset keeps it.
chan_play_sync &play_sync(u8 ch);
