// The hooks through which the DSP library's receive thread hands answers,
// voice data, the Ethernet link state and drain indications to the voice
// channels: the DSP library declares them, the voice channels define them.
#pragma once
#include "dsp/vdl_hooks.h"
