// The drain indication of a connection releases its channel's end of play.
#include "channel/dsp/hooks.h"
#include "channel/play_sync.h"

void mm_drainBufInd(u32 connId) { post_matching(connId, [](u8 ch) { return &play_sync(ch).drain_sem; }); }
