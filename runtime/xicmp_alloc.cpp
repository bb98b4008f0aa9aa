// The device record holds the netmask: the ping decides by it whether
// the destination is reached through the gateway.
#include "runtime/xicmp.h"

#include "runtime/rawframe.h"

int xicmp_allocDevice(u32 interface, xicmp_device *d, u16 ethertype)
{
    if (xxx_getIfInfo(interface, &d->index, &d->ip, &d->netmask, d->mac) != 0)
        return -1;
    const int s = xicmp_openSocket(d->index, ethertype);
    if (s < 0)
        return -1;
    d->sock = s;
    return 0;
}
