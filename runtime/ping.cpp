#include "runtime/ping.h"

#include "runtime/netident.h"
#include "runtime/netif.h"
#include "runtime/rawframe.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_packet.h>
#include <mutex>
#include <net/ethernet.h>
#include <net/route.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr u32 PING_FRAME_LEN = 1540;
constexpr u32 ICMP_HLEN = 8;

struct xicmp_device {
    int sock = -1;   // packet socket bound to the IPv4 ethertype, non-blocking
    i32 index = 0;
    u32 ip = 0;      // host order
    u32 netmask = 0;
    u8 mac[6] = {};
};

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

int xicmp_initXIcmp()
{
    std::call_once(g_xicmp_once, [] { g_xicmp = new xicmp_ctx; });
    return g_xicmp ? 0 : -1;
}

int xicmp_allocDevice(u32 interface, xicmp_device *d, u16 ethertype)
{
    if (xxx_getIfInfo(interface, &d->index, &d->ip, &d->netmask, d->mac) != 0)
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

void xicmp_freeDevice(xicmp_device *d)
{
    if (d->sock >= 0)
        close(d->sock);
    d->sock = -1;
}

timeval _mono_tv()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return timeval{ts.tv_sec, suseconds_t(ts.tv_nsec / 1000)};
}

int _send_raw(const xicmp_device *d, const u8 *frame, i32 length)
{
    return xxx_sendFrame(d->sock, d->index, ETH_P_IP, frame, length, 0) == length ? 0 : -1;
}

} // namespace

// ICMP echo request header and data over a builder positioned at the data.
void xxx_setupICMPEchoRequest(frame_builder *fb, u16 id, u16 seq)
{
    static const char pattern[] = "abcdefghijklmnopqrstuvwabcdefghi";
    std::memcpy(fb->pos, pattern, PING_DATA_LEN);
    fb->pos -= ICMP_HLEN;
    fb->length += ICMP_HLEN;
    u8 *h = fb->pos;
    h[0] = 8;
    h[1] = 0;
    xxx_put16(h, 2, 0);
    xxx_put16(h, 4, id);
    xxx_put16(h, 6, seq);
    xxx_put16(h, 2, xxx_checksumFold(xxx_checksum(0, h, ICMP_HLEN + PING_DATA_LEN)));
}

namespace {

int xicmp_sendEchoRequest(const xicmp_device *d, u32 dst, u16 seq, const u8 *mac, u8 *frame,
                          timeval *sent)
{
    const u32 head = XSEND_ETH_HLEN + XSEND_IP_HLEN + ICMP_HLEN;
    frame_builder fb;
    xxx_startFrame(&fb, frame + head, PING_DATA_LEN);
    xxx_setupICMPEchoRequest(&fb, PING_ICMP_ID, seq);
    xxx_setupIP(&fb, u8(g_ucDSCP * 4), seq, 0, 128, IPPROTO_ICMP, d->ip, dst);
    xxx_setupETH(&fb, mac, d->mac, ETHERTYPE_IP);
    if (_send_raw(d, fb.pos, fb.length) != 0)
        return -1;
    *sent = _mono_tv();
    return 0;
}

// Waits for the echo reply; 0 with the arrival time, -1 at the time-out.
int xicmp_recvEchoReply(const xicmp_device *d, u32 dst, u16 seq, const u8 *expect_mac, u8 *frame,
                        u32 timeout_ms, timeval *received)
{
    const u64 deadline = xxx_deadlineMs(timeout_ms ? timeout_ms : 1);
    for (;;) {
        i32 n = xxx_recvFrame(d->sock, frame, PING_FRAME_LEN, deadline);
        if (n < 0)
            return -1;
        if (u32(n) < XSEND_ETH_HLEN + XSEND_IP_HLEN + ICMP_HLEN)
            continue;
        const u8 *f = frame;
        if (std::memcmp(f, d->mac, 6) != 0 || (expect_mac && std::memcmp(f + 6, expect_mac, 6) != 0))
            continue;
        if (xxx_get16(f, 12) != ETHERTYPE_IP)
            continue;
        const u8 *ip = f + XSEND_ETH_HLEN;
        u32 ihl = u32(ip[0] & 15) * 4;
        if ((ip[0] >> 4) != 4 || ihl < XSEND_IP_HLEN || u32(n) < XSEND_ETH_HLEN + ihl + ICMP_HLEN)
            continue;
        if (ip[9] != IPPROTO_ICMP || xxx_get32(ip, 12) != dst)
            continue;
        const u8 *icmp = ip + ihl;
        if (icmp[0] != 0 || xxx_get16(icmp, 4) != PING_ICMP_ID || xxx_get16(icmp, 6) != seq)
            continue;
        *received = _mono_tv();
        return 0;
    }
}

gw_entry *_gw(u32 interface) { return interface < 4 ? &g_xicmp->cache[interface] : nullptr; }

} // namespace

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
    int count = get_route(-1, nullptr);
    for (int i = 0; i < count; ++i) {
        rtentry rt;
        char dev[16];
        rt.rt_dev = dev;
        if (get_route(i, &rt) != i)
            break;
        sockaddr_in d, g, m;
        std::memcpy(&d, &rt.rt_dst, sizeof d);
        std::memcpy(&g, &rt.rt_gateway, sizeof g);
        std::memcpy(&m, &rt.rt_genmask, sizeof m);
        if (std::strcmp(dev, name) == 0 && g.sin_addr.s_addr != 0 && d.sin_addr.s_addr == 0 &&
            m.sin_addr.s_addr == 0) {
            e->gateway = ntohl(g.sin_addr.s_addr);
            e->flags |= 2;
            return e->gateway;
        }
    }
    return e->gateway;
}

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
    const bool on_link = dst && dev.ip && dev.netmask && ((dst ^ dev.ip) & dev.netmask) == 0;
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
        if (xicmp_sendEchoRequest(&dev, dst, seq, mac, frame, &sent) != 0) {
            rc = -6; // no reply can come to a request that never went out
        } else {
            if (time)
                *time = sent;
            if (xicmp_recvEchoReply(&dev, dst, seq, strict ? mac : nullptr, frame, timeout_ms, &received) != 0)
                rc = -6;
            else if (time)
                *time = ping_half_interval(sent, received);
        }
    }
    delete[] frame;
    xicmp_freeDevice(&dev);
    return rc;
}

// -------------------------------------------------------------- IGMP query

namespace {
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
    xxx_put16(q, 2, xxx_checksumFold(xxx_checksum(0, q, 8)));
    frame_builder fb;
    xxx_startFrame(&fb, q, 8);
    xxx_setupIP(&fb, u8(g_ucDSCP * 4), 0, 0, 1, IPPROTO_IGMP, dev.ip, destination);
    u8 mac[6];
    xxx_convmcaddr(destination, mac);
    xxx_setupETH(&fb, mac, dev.mac, ETHERTYPE_IP);
    int rc = _send_raw(&dev, fb.pos, fb.length) == 0 ? 0 : -5;
    xicmp_freeDevice(&dev);
    return rc;
}
