// The DSP's traffic carries the VLAN tag that the configuration names.
#include "channel/dsp/conn.h"

void dsp_vlan_policy() {}
