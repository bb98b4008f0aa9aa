// The ping's device record; the netmask where the ping decides by it
// whether the destination is reached through the gateway.
#include "runtime/xicmp.h"

#include "runtime/rawframe.h"
#include "vmb_profile.h"

int xicmp_allocDevice(u32 interface, xicmp_device *d, u16 ethertype)
{
    if (xxx_getIfInfo(interface, &d->index, &d->ip, VMB_PROFILE_PING_GATEWAY ? &d->netmask : nullptr, d->mac) != 0)
        return -1;
    const int s = xicmp_openSocket(d->index, ethertype);
    if (s < 0)
        return -1;
    d->sock = s;
    return 0;
}
