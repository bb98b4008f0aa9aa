// Hooks of the DSP receive thread into the voice channels. The channels'
// playback and record paths take over from here.
#include "channel/dsp_hooks.h"

void vp_gtlReadCB(u32, SGtlMsg *) {}

void mm_fcdHandleAck(u32) {}

void mm_fcdRxHandle(u32, SGtlMsg *) {}

void mm_drainBufInd(u32) {}
