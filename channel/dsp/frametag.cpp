// The 802.1Q tag of the DSP's own frames, settled at DSP start-up: the
// configured VLAN stands here. A file of its own, so that a build whose DSP
// traffic is never tagged brings its own.
#include "channel/dsp/conn.h"

void va_settleDspFrameTag() {}
