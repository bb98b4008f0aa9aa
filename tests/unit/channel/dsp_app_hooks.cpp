// The DSP library's application hooks, named as the programs name them,
// so that this test program links the voice channels' and board control's
// definitions.
#include "dsp/vdl_hooks.h"

[[gnu::used]] static void (*const kDspAppHooks[])() = {
    reinterpret_cast<void (*)()>(vp_gtlReadCB),   reinterpret_cast<void (*)()>(mm_fcdHandleAck),
    reinterpret_cast<void (*)()>(mm_fcdRxHandle), reinterpret_cast<void (*)()>(mm_drainBufInd),
    reinterpret_cast<void (*)()>(check_link_status),
};
