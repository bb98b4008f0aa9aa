// Interface set-up: the interfaces the program's profile gives (eth0 and
// wan0, and eth1 in the main build).
#include "runtime/netif.h"

#include "vmb_profile.h"

int ifconfig(u32 interface, u32 address, u32 mask, u32 gateway, const u8 *mac)
{
    if (interface >= VMB_PROFILE_INTERFACES)
        return -1;
    return ifconfig_interface(interface, address, mask, gateway, mac);
}
