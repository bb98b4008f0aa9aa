// The older build's ICMP echo: no gateway, the destination's own MAC.
#include "runtime/ping.h"

#include "runtime/netif.h"
#include "runtime/rawframe.h"
#include "runtime/xicmp.h"

#include <mutex>

#include <arpa/inet.h>
#include <net/ethernet.h>

namespace {
std::mutex g_ping_lock;   // one ping at a time
u16 g_ping_seq;
} // namespace

int ping(u32 interface, const sockaddr_in *destination, u32 timeout_ms, u32 no_proxy_arp)
{
    std::lock_guard<std::mutex> g(g_ping_lock);
    xicmp_echo e;
    if (const int r = e.open(interface, destination))
        return r;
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
        if (xicmp_sendEchoRequest(&e.dev, dst, seq, mac, e.frame, &at) != 0 ||
            xicmp_recvEchoReply(&e.dev, dst, seq, mac, e.frame, timeout_ms, &at) != 0)
            rc = -6;
    }
    return rc;
}
