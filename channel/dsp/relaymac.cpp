// A rule towards the DSP carries the destination MAC only when one is known.
#include <cstring>

#include "channel/dsp/relay.h"

u32 relay_dsp_mac_used(const u8 *mac)
{
    static const u8 zero[6] = {};
    return std::memcmp(mac, zero, 6) != 0 ? 1 : 0;
}
