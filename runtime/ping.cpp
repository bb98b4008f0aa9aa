/*
 * Sends ICMP echo requests and IGMP queries as hand-built frames, so the code itself has to find
 * the next hop's MAC. A context made on first use holds a small gateway cache, the echo sequence
 * counter and a lock. ping keeps that lock for the whole exchange: it takes the next hop from the
 * cache, or from the default route and ARP, then sends and waits. The gateway getters and the
 * setter do not lock, because ping calls them while it holds the non-recursive mutex; gw_clear
 * locks for itself. igmpquery uses neither the cache nor the lock.
 */
#include "runtime/ping.h"

#include "runtime/netident.h"
#include "runtime/netif.h"
#include "runtime/rawframe.h"
#include "runtime/xicmp.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_packet.h>
#include <mutex>
#include <net/ethernet.h>
#include <net/route.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The two flags are separate because the gateway's address can be known from the route before its
// MAC is resolved; mac means nothing until bit 0 is set.
struct gw_entry {
    u32 gateway;  // host order
    u32 flags;    // bit 0 MAC known, bit 1 gateway known
    u8 mac[6];
};

struct xicmp_ctx {
    std::mutex lock;  // one ping at a time; guards the cache and the counter
    gw_entry cache[4] = {};
    u16 seq = 0;
};

xicmp_ctx *g_xicmp;
std::once_flag g_xicmp_once;

// Must succeed before _gw or the lock is used, since both go through g_xicmp without a check.
int xicmp_initXIcmp()
{
    std::call_once(g_xicmp_once, [] { g_xicmp = new xicmp_ctx; });
    return g_xicmp ? 0 : -1;
}

} // namespace

namespace {

gw_entry *_gw(u32 interface) { return interface < 4 ? &g_xicmp->cache[interface] : nullptr; }

} // namespace

// Sent at 10.9 s and received at 11.1 s gives 1000000 - 800000 = 200000 us, so 0.1 s is returned.
// A negative interval counts as 0.
timeval ping_half_interval(const timeval &sent, const timeval &received)
{
    i64 us = (i64(received.tv_sec) - i64(sent.tv_sec)) * 1000000 + (i64(received.tv_usec) - i64(sent.tv_usec));
    if (us < 0)
        us = 0;
    us /= 2;
    return timeval{time_t(us / 1000000), suseconds_t(us % 1000000)};
}

u32 gw_getip(u32 interface)
{
    if (xicmp_initXIcmp() != 0)
        return 0;
    gw_entry *e = _gw(interface);
    if (!e)
        return 0;
    if (e->flags & 2)
        return e->gateway;
    const char *name = netif_name(interface);
    if (!name)
        return e->gateway;
    // The call with -1 yields the number of routes; the loop also stops early if the table shrinks
    // meanwhile and an index is no longer answered.
    int count = get_route(-1, nullptr);
    for (int i = 0; i < count; ++i) {
        rtentry rt;
        char dev[16];
        // rtentry holds only a pointer for the device name, so it needs a buffer before each call.
        rt.rt_dev = dev;
        if (get_route(i, &rt) != i)
            break;
        sockaddr_in d, g, m;
        std::memcpy(&d, &rt.rt_dst, sizeof d);
        std::memcpy(&g, &rt.rt_gateway, sizeof g);
        std::memcpy(&m, &rt.rt_genmask, sizeof m);
        // A default route has destination 0 and mask 0; it must also name a gateway and belong to
        // this interface's device.
        if (std::strcmp(dev, name) == 0 && g.sin_addr.s_addr != 0 && d.sin_addr.s_addr == 0 &&
            m.sin_addr.s_addr == 0) {
            e->gateway = ntohl(g.sin_addr.s_addr);
            e->flags |= 2;
            return e->gateway;
        }
    }
    return e->gateway;
}

// A null mac records the gateway's address alone, which gw_getip can use but gw_gethwaddr still
// refuses.
void gw_sethwaddr(u32 interface, u32 gateway, const u8 mac[6])
{
    if (xicmp_initXIcmp() != 0)
        return;
    gw_entry *e = _gw(interface);
    if (!e)
        return;
    e->gateway = gateway;
    e->flags |= 2;
    if (!(e->flags & 1) && mac) {
        std::memcpy(e->mac, mac, 6);
        e->flags |= 1;
    }
}

int gw_gethwaddr(u32 interface, u32 *gateway, u8 mac[6])
{
    if (xicmp_initXIcmp() != 0)
        return -1;
    gw_entry *e = _gw(interface);
    if (!e || (e->flags & 3) != 3)
        return -1;
    if (gateway)
        *gateway = e->gateway;
    if (mac)
        std::memcpy(mac, e->mac, 6);
    return 0;
}

// The sequence counter is left alone, so later requests do not repeat recent numbers.
void gw_clear()
{
    if (xicmp_initXIcmp() != 0)
        return;
    std::lock_guard<std::mutex> g(g_xicmp->lock);
    for (auto &e : g_xicmp->cache)
        e = gw_entry{};
}

int ping(u32 interface, const sockaddr_in *destination, u32 timeout_ms, u32 strict, timeval *time)
{
    if (xicmp_initXIcmp() != 0)
        return -1;
    std::lock_guard<std::mutex> g(g_xicmp->lock);
    xicmp_echo e;
    if (const int r = e.open(interface, destination))
        return r;

    const u32 dst = ntohl(destination->sin_addr.s_addr);
    // Addresses that differ only in the last byte XOR to a value that a 24-bit mask clears, so
    // they are on the link. An unknown address or mask counts as off the link.
    const bool on_link = dst && e.dev.ip && e.dev.netmask && ((dst ^ e.dev.ip) & e.dev.netmask) == 0;
    const u32 mode = strict ? (XARP_WAIT | XARP_WAIT_STRICT) : XARP_WAIT;
    u32 hop = dst;
    u8 mac[6];
    bool resolved = false;
    if (!on_link) {
        u32 gw;
        if (gw_gethwaddr(interface, &gw, mac) == 0) {
            hop = gw;
            resolved = true;
        } else if ((gw = gw_getip(interface)) != 0) {
            sockaddr_in t{};
            set_sockaddr(&t, gw, 0);
            if (gethwaddress(interface, &t, mac, mode, 300) == 0) {
                gw_sethwaddr(interface, gw, mac);
                hop = gw;
                resolved = true;
            }
        }
    }
    int rc = 0;
    // Reached for a destination on the link, and also when no gateway could be resolved; then the
    // destination itself is asked for, which a proxy ARP router may answer unless strict is set.
    if (!resolved) {
        hop = dst;
        sockaddr_in t{};
        set_sockaddr(&t, dst, 0);
        if (gethwaddress(interface, &t, mac, mode, 300) != 0)
            rc = -4;
    }
    if (rc == 0) {
        setarpentry(interface, hop, mac, 0);
        u16 seq = ++g_xicmp->seq;
        timeval sent, received;
        if (xicmp_sendEchoRequest(&e.dev, dst, seq, mac, e.frame, &sent) != 0) {
            rc = -6; // no reply can come to a request that never went out
        } else {
            // The send time stands in *time until a reply replaces it with the half interval, so
            // after a time-out it still holds the send time.
            if (time)
                *time = sent;
            if (xicmp_recvEchoReply(&e.dev, dst, seq, strict ? mac : nullptr, e.frame, timeout_ms, &received) != 0)
                rc = -6;
            else if (time)
                *time = ping_half_interval(sent, received);
        }
    }
    return rc;
}

// -------------------------------------------------------------- IGMP query

namespace {
// Only the low 23 bits of the group fit in the MAC: 0xEF810203 ends in 01 02 03, because the top
// bit of 0x81 is masked off.
void xxx_convmcaddr(u32 group, u8 mac[6])
{
    mac[0] = 0x01;
    mac[1] = 0x00;
    mac[2] = 0x5E;
    mac[3] = u8((group >> 16) & 0x7F);
    mac[4] = u8(group >> 8);
    mac[5] = u8(group);
}
} // namespace

int igmpquery(u32 interface, u32 destination, u32, u32 group)
{
    if (interface > NETIF_WAN0)
        return -2;
    xicmp_device dev;
    if (xicmp_allocDevice(interface, &dev, ETH_P_IP) != 0)
        return -3;
    u8 frame[64];
    const u32 head = XSEND_ETH_HLEN + XSEND_IP_HLEN;
    u8 *q = frame + head;
    q[0] = 0x11;
    q[1] = 100;
    xxx_put16(q, 2, 0);
    xxx_put32(q, 4, group);
    // The sum covers the checksum field too, which is why it was set to 0 above.
    xxx_put16(q, 2, xxx_checksumFold(xxx_checksum(0, q, 8)));
    frame_builder fb;
    xxx_startFrame(&fb, q, 8);
    // The headers are written backwards into the room left before q, IP first and then Ethernet.
    // The factor 4 moves the DSCP above the two ECN bits, and a TTL of 1 keeps the query on the
    // local network.
    xxx_setupIP(&fb, u8(own_dscp() * 4), 0, 0, 1, IPPROTO_IGMP, dev.ip, destination);
    u8 mac[6];
    xxx_convmcaddr(destination, mac);
    xxx_setupETH(&fb, mac, dev.mac, ETHERTYPE_IP);
    int rc = xicmp_sendFrame(&dev, fb.pos, fb.length) == 0 ? 0 : -5;
    xicmp_freeDevice(&dev);
    return rc;
}
