// The older ping has no gateway logic: the device record leaves the
// netmask out.
#include "runtime/xicmp.h"

#include "runtime/rawframe.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <sys/socket.h>
#include <unistd.h>

int xicmp_allocDevice(u32 interface, xicmp_device *d, u16 ethertype)
{
    if (xxx_getIfInfo(interface, &d->index, &d->ip, nullptr, d->mac) != 0)
        return -1;
    int s = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ethertype));
    if (s < 0)
        return -1;
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ethertype);
    sll.sll_ifindex = d->index;
    if (bind(s, reinterpret_cast<sockaddr *>(&sll), sizeof sll) != 0) {
        close(s);
        return -1;
    }
    d->sock = s;
    return 0;
}
