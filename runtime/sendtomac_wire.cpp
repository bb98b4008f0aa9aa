// sendtomac's datagrams leave room for the port's VLAN tag and are split
// into fragments when they do not fit one frame.
#include "runtime/rawframe_step.h"

int sendtomac_wire(u32 interface, xsend_if *xi, const udp_send &u, const u8 *data, u32 length, int flags,
                   const u8 *mac)
{
    return xsend_udp(interface, xi, u, data, length, flags, mac);
}
