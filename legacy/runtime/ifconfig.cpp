// Interface set-up of the older build: it has eth0 and wan0 only.
#include "runtime/netif.h"

int ifconfig(u32 interface, u32 address, u32 mask, u32 gateway, const u8 *mac)
{
    if (interface > NETIF_WAN0)
        return -1;
    return ifconfig_interface(interface, address, mask, gateway, mac);
}
