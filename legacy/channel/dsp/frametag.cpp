// The older program never tags the DSP's frames, whatever VLAN the
// configuration names.
#include "channel/dsp/conn.h"

#include "runtime/netident.h"

void va_settleDspFrameTag() { set_own_vlan_tag(0xFFFF); }
