// Interface set-up of the main build: eth0, wan0 and eth1.
#include "runtime/netif.h"

int ifconfig(u32 interface, u32 address, u32 mask, u32 gateway, const u8 *mac)
{
    return ifconfig_interface(interface, address, mask, gateway, mac);
}
