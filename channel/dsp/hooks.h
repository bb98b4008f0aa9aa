// The hooks through which the DSP library's receive thread hands answers,
// voice data, the Ethernet link state and drain indications to the voice
// channels: the DSP library declares them, the voice channels define them.
#pragma once
#include "dsp/vdl_hooks.h"
#include "channel/channel.h"

// Posts the semaphore in *slot(ch) of every channel ch of the connection; a
// cleared handle (a playback already reaped) is skipped.
void post_matching(u32 connId, void **(*slot)(u8 ch));
