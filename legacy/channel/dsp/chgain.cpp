// The older DSP firmware keeps the gains a channel has: starting a play
// or a recording sets none.
#include "channel/dsp/passthru.h"

void set_channel_gain(u8, u8) {}
