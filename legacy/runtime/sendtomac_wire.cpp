// sendtomac always sends one frame: no room for a VLAN tag, no fragments;
// a datagram that does not fit fails like any other send (-9).
#include "runtime/rawframe_step.h"

int sendtomac_wire(u32, xsend_if *xi, const udp_send &u, const u8 *data, u32 length, int flags, const u8 *mac)
{
    return xsend_one_frame(xi, u, data, length, flags, mac);
}
