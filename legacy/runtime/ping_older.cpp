// The older build's ICMP echo: no gateway, the destination's own MAC.
#include "runtime/ping.h"

#include "runtime/netif.h"
#include "runtime/rawframe.h"
#include "runtime/xicmp.h"

#include <mutex>
#include <new>

#include <arpa/inet.h>
#include <net/ethernet.h>

namespace {
std::mutex g_ping_lock;   // one ping at a time
u16 g_ping_seq;
} // namespace

int ping(u32 interface, const sockaddr_in *destination, u32 timeout_ms, u32 no_proxy_arp)
{
    std::lock_guard<std::mutex> g(g_ping_lock);
    if (interface > NETIF_WAN0)
        return -2;
    if (!destination)
        return -4;
    xicmp_device dev;
    if (xicmp_allocDevice(interface, &dev, ETH_P_IP) != 0)
        return -3;
    u8 *frame = new (std::nothrow) u8[PING_FRAME_LEN];
    if (!frame) {
        xicmp_freeDevice(&dev);
        return -3;
    }
    const u32 dst = ntohl(destination->sin_addr.s_addr);
    sockaddr_in t{};
    set_sockaddr(&t, dst, 0);
    u8 mac[6];
    int rc = 0;
    if (gethwaddress(interface, &t, mac, no_proxy_arp ? (XARP_WAIT | XARP_WAIT_STRICT) : XARP_WAIT, 100) != 0) {
        rc = -4;
    } else {
        const u16 seq = ++g_ping_seq;
        timeval at;   // the older build reports no time
        if (xicmp_sendEchoRequest(&dev, dst, seq, mac, frame, &at) != 0 ||
            xicmp_recvEchoReply(&dev, dst, seq, mac, frame, timeout_ms, &at) != 0)
            rc = -6;
    }
    delete[] frame;
    xicmp_freeDevice(&dev);
    return rc;
}
