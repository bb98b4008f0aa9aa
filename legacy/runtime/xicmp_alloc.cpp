// The older ping has no gateway logic: the device record leaves the
// netmask out.
#include "runtime/xicmp.h"

#include "runtime/rawframe.h"

int xicmp_allocDevice(u32 interface, xicmp_device *d, u16 ethertype)
{
    if (xxx_getIfInfo(interface, &d->index, &d->ip, nullptr, d->mac) != 0)
        return -1;
    const int s = xicmp_openSocket(d->index, ethertype);
    if (s < 0)
        return -1;
    d->sock = s;
    return 0;
}
