// Rules towards the DSP always carry the given destination MAC, zero or
// not: the older relay driver takes its 6 bytes as they are.
#include "channel/dsp/relay.h"

u32 relay_dsp_mac_used(const u8 *) { return 1; }
