// The older DSP firmware sends its traffic untagged, whatever VLAN the
// configuration names.
#include "channel/dsp/conn.h"
#include "runtime/netident.h"

void dsp_vlan_policy() { g_wVlanTag = 0xFFFF; }
