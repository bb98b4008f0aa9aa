// The drain indication of a connection releases its channel's end of play.
#include "channel/dsp/hooks.h"

void mm_drainBufInd(u32 connId) { post_matching(connId, &orz_chan_rec::drain_sem); }
