// Hooks of the DSP receive thread into the voice channels. The playback
// and record paths of the channels take over from here.
#include "channel/dsp_hooks.h"

void vp_gtlReadCB(u32, SGtlMsg *m)
{
    vp_matchWaiters(m);
}

void mm_fcdHandleAck(u32) {}

void mm_fcdRxHandle(u32, SGtlMsg *) {}

void mm_drainBufInd(u32) {}
