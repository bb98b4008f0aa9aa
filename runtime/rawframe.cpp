/*
 * Builds Ethernet, IPv4, UDP and ARP frames by hand and exchanges them through packet sockets, so
 * a datagram can go to a MAC the caller names. sendtoraw takes the interface's record and passes
 * the data to xsend_udp, which sends one frame or a series of IP fragments; sendtomac first reads
 * addresses and options from a UDP socket. gethwaddressbysrc asks for a MAC by ARP and waits for
 * the answer. Sending and ARP each have a context made once, with a recursive lock that guards its
 * sockets, records and single buffer. xsend_one_frame and xsend_udp do not lock, so their caller
 * must hold the lock.
 */
#include "runtime/rawframe.h"

#include "board/clock.h"
#include "board/ethdrv.h"
#include "runtime/netif.h"
#include "runtime/print.h"
#include "runtime/rawframe_step.h"

#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/if_packet.h>
#include <mutex>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// ------------------------------------------------------------ frame writers

void xxx_startFrame(frame_builder *fb, u8 *payload, i32 payload_length)
{
    // length counts the bytes from pos to the end of the frame. Each setup call moves pos down by
    // its header and adds that to length, so the buffer needs free room before the payload, and
    // the calls must run from the innermost header outwards.
    fb->length = payload_length;
    fb->eth_len = XSEND_ETH_HLEN;
    fb->ip_len = XSEND_IP_HLEN;
    fb->tr_len = XSEND_UDP_HLEN;
    fb->pos = payload;
}

void xxx_setupUDP(frame_builder *fb, u16 src_port, u16 dst_port, u16 udp_length, u16 checksum)
{
    fb->pos -= fb->tr_len;
    fb->length += fb->tr_len;
    u8 *h = fb->pos;
    xxx_put16(h, 0, src_port);
    xxx_put16(h, 2, dst_port);
    // A udp_length of 0 means the length built so far, which at this point is the UDP header and
    // its data.
    xxx_put16(h, 4, udp_length ? udp_length : u16(fb->length));
    xxx_put16(h, 6, checksum);
}

// Must follow the transport header, because the total length is taken from what has been built.
// frag is the raw field, with the flags and the offset in units of 8 bytes.
void xxx_setupIP(frame_builder *fb, u8 tos, u16 id, u16 frag, u8 ttl, u8 protocol, u32 src, u32 dst)
{
    fb->pos -= fb->ip_len;
    fb->length += fb->ip_len;
    u8 *h = fb->pos;
    h[0] = 0x45;
    h[1] = tos;
    xxx_put16(h, 2, u16(fb->length));
    xxx_put16(h, 4, id);
    xxx_put16(h, 6, frag);
    h[8] = ttl;
    h[9] = protocol;
    xxx_put16(h, 10, 0);
    xxx_put32(h, 12, src);
    xxx_put32(h, 16, dst);
    // Comes last because the checksum covers the other header fields.
    xxx_put16(h, 10, xxx_checkIp(h, XSEND_IP_HLEN));
}

void xxx_setupETH(frame_builder *fb, const u8 dst_mac[6], const u8 src_mac[6], u16 type)
{
    fb->pos -= fb->eth_len;
    fb->length += fb->eth_len;
    u8 *h = fb->pos;
    std::memcpy(h, dst_mac, 6);
    std::memcpy(h + 6, src_mac, 6);
    xxx_put16(h, 12, type);
}

// ---------------------------------------------------------------- checksums

u32 xxx_checksum(u32 sum, const void *data, u32 length)
{
    // The one's-complement sum does not depend on byte order (RFC 1071):
    // add native 32-bit words (memcpy keeps any alignment legal), fold, and
    // turn the result into network order once at the end.
    const u8 *p = static_cast<const u8 *>(data);
    // 64 bits collect the carries of the 32-bit additions, so no carry has to be handled inside
    // the loops.
    u64 acc = 0;
    while (length >= 16) {
        u32 w[4];
        std::memcpy(w, p, 16);
        acc += u64(w[0]) + w[1] + w[2] + w[3];
        p += 16;
        length -= 16;
    }
    while (length >= 4) {
        u32 w;
        std::memcpy(&w, p, 4);
        acc += w;
        p += 4;
        length -= 4;
    }
    if (length >= 2) {
        u16 h;
        std::memcpy(&h, p, 2);
        acc += h;
        p += 2;
        length -= 2;
    }
    if (length) {
        const u8 last[2] = {p[0], 0}; // an odd last byte is the high half
        u16 h;
        std::memcpy(&h, last, 2);
        acc += h;
    }
    // The first line brings the sum below 2^33, the second to at most 0x2FFFE and the third to at
    // most 0x10001, so the fourth is still needed to fit 16 bits.
    acc = (acc & 0xFFFFFFFFu) + (acc >> 32);
    acc = (acc & 0xFFFFu) + (acc >> 16);
    acc = (acc & 0xFFFFu) + (acc >> 16);
    acc = (acc & 0xFFFFu) + (acc >> 16);
    u16 folded = u16(acc);
    if constexpr (std::endian::native == std::endian::little)
        folded = __builtin_bswap16(folded);
    // The result is not fully folded, but it can be passed as sum to the next call, and
    // xxx_checksumFold ends the chain. Every piece but the last must have an even length, or the
    // bytes after it would land in the wrong halves.
    return folded + (sum & 0xFFFF) + (sum >> 16);
}

// One pass may carry again: 0x1FFFF becomes 0x10000 and then 1, so 0xFFFE is returned.
u16 xxx_checksumFold(u32 sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return u16(~sum);
}

// Steps over bytes 10 and 11, so it works whatever the checksum field holds. header_length must be
// at least 12, or the subtraction wraps.
u16 xxx_checkIp(const u8 *ip_header, u32 header_length)
{
    u32 s = xxx_checksum(0, ip_header, 10);
    s = xxx_checksum(s, ip_header + 12, header_length - 12);
    return xxx_checksumFold(s);
}

u16 xxx_checksumdata(u32 src, u32 dst, const u8 udp_header[8], const void *data, u32 length)
{
    // The pseudo-header: both addresses in host order as 16-bit halves, protocol 17 for UDP, and
    // the length with the 8-byte UDP header.
    u32 s = (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF) + 17 + (length + 8);
    s = xxx_checksum(s, udp_header, 6); // checksum field taken as 0
    s = xxx_checksum(s, data, length);
    u16 c = xxx_checksumFold(s);
    // In UDP over IPv4 a checksum field of 0 means that none was computed, so a computed 0 is sent
    // as its equivalent 0xFFFF.
    return c ? c : 0xFFFF;
}

u16 xxx_checksumBuff(const frame_builder *fb) { return xxx_checksumFold(xxx_checksum(0, fb->pos, u32(fb->length))); }

i32 xxx_buildUDPFrame(u8 *frame, u32 cap, const u8 dst_mac[6], const u8 src_mac[6], u32 src, u32 dst,
                      u16 src_port, u16 dst_port, u8 tos, u8 ttl, u16 id, const void *data, u32 length,
                      bool with_checksum)
{
    const u32 head = XSEND_ETH_HLEN + XSEND_IP_HLEN + XSEND_UDP_HLEN;
    // cap is compared with head first, so that cap - head cannot wrap.
    if (length > XSEND_UDP_MAX || cap < head || length > cap - head)
        return -1;
    u8 *payload = frame + head;
    if (length)
        std::memcpy(payload, data, length);
    frame_builder fb;
    xxx_startFrame(&fb, payload, i32(length));
    xxx_setupUDP(&fb, src_port, dst_port, 0, 0);
    // Done while fb.pos still points at the UDP header; the next call moves it to the IP header.
    if (with_checksum)
        xxx_put16(fb.pos, 6, xxx_checksumdata(src, dst, fb.pos, payload, length));
    xxx_setupIP(&fb, tos, id, 0, ttl, IPPROTO_UDP, src, dst);
    xxx_setupETH(&fb, dst_mac, src_mac, ETHERTYPE_IP);
    return fb.length;
}

u64 xxx_monoMs() { return u64(board_mono_us()) / 1000u; }

// Rounds the present time up so that a wait is not cut short. At 1500 us with a time-out of 10
// this gives 12, while rounding down would give 11, only 9.5 ms ahead.
u64 xxx_deadlineMs(u32 timeout_ms) { return (u64(board_mono_us()) + 999u) / 1000u + timeout_ms; }

i32 xxx_sendFrame(int sock, i32 ifindex, u16 protocol, const u8 *frame, i32 length, int flags)
{
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(protocol);
    sll.sll_ifindex = ifindex;
    sll.sll_halen = 6;
    // The link-level address is copied from the frame's own first 6 bytes, so the two cannot
    // disagree.
    std::memcpy(sll.sll_addr, frame, 6);
    return i32(sendto(sock, frame, size_t(length), flags, reinterpret_cast<sockaddr *>(&sll), sizeof sll));
}

// Reads before it looks at the clock, so a frame already queued is returned even if the deadline
// has passed. Returns -1 for a time-out and for a socket error alike.
i32 xxx_recvFrame(int sock, u8 *buffer, u32 size, u64 deadline)
{
    for (;;) {
        sockaddr_ll from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(sock, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &fl);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
            u64 now = xxx_monoMs();
            if (now >= deadline)
                return -1;
            pollfd p{sock, POLLIN, 0};
            board_poll_until(&p, 1, i64(deadline) * 1000);
            continue;
        }
        // A packet socket can also see frames this host sends; those are skipped and the wait goes
        // on.
        if (from.sll_pkttype != PACKET_OUTGOING)
            return i32(n);
    }
}

// -------------------------------------------------------- interface records

int xxx_getIfInfo(u32 interface, i32 *index, u32 *ip, u32 *mask, u8 *mac)
{
    // Returns -1 for an interface number without a name, -2 when no socket could be had or the
    // device does not exist; the outputs are then untouched. A null output is skipped.
    const char *name = netif_name(interface);
    if (!name)
        return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -2;
    ifreq r{};
    // The record was zeroed, so stopping one byte short leaves the name terminated.
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    int rc = 0;
    if (ioctl(fd, SIOCGIFINDEX, &r) < 0) {
        rc = -2;
    } else {
        if (index)
            *index = r.ifr_ifindex;
        sockaddr_in sin;
        // An interface without an address answers 0.
        if (ip) {
            *ip = 0;
            // The answers share one union inside ifreq, so each must be copied out before the next
            // ioctl overwrites it. The name lies outside that union and stays valid for all of
            // them.
            if (ioctl(fd, SIOCGIFADDR, &r) == 0) {
                std::memcpy(&sin, &r.ifr_addr, sizeof sin);
                *ip = ntohl(sin.sin_addr.s_addr);
            }
        }
        if (mask) {
            *mask = 0;
            if (ioctl(fd, SIOCGIFNETMASK, &r) == 0) {
                std::memcpy(&sin, &r.ifr_netmask, sizeof sin);
                *mask = ntohl(sin.sin_addr.s_addr);
            }
        }
        if (mac) {
            std::memset(mac, 0, 6);
            if (ioctl(fd, SIOCGIFHWADDR, &r) == 0)
                std::memcpy(mac, r.ifr_hwaddr.sa_data, 6);
        }
    }
    close(fd);
    return rc;
}

struct xsend_opt {
    u8 tos;  // supplies the TOS when the socket reports 0
    u8 ttl;  // and the TTL
};

struct xsend_if {
    bool present;
    i32 index;
    u32 ip;       // host order
    u16 ident;    // IP identification counter
    u8 mac[6];
    xsend_opt opt;
};

namespace {

struct xsend_ctx {
    std::recursive_mutex lock;
    int sock = -1;
    int drv = -1;   // the Ethernet driver's request socket (tag look-ups)
    xsend_if ifs[NETIF_COUNT];
    // Ethernet + IP + UDP headers in front of at most one fragment's data.
    alignas(8) u8 frame[XSEND_ETH_HLEN + XSEND_IP_HLEN + XSEND_UDP_HLEN + XSEND_IP_MTU + 18];
};

xsend_ctx *g_xsend;
std::once_flag g_xsend_once;

// The record is made when the interface exists. An address that was not
// there yet is read again on the next use; one that was is kept.
xsend_if *_xsend_if(u32 interface)
{
    // interface is used as an index without a check: the caller must have compared it with
    // NETIF_COUNT and must hold the lock.
    xsend_if *xi = &g_xsend->ifs[interface];
    if (!xi->present || xi->ip == 0) {
        i32 index;
        u32 ip;
        u8 mac[6];
        // A failed read yields null only for a record that was never filled; an existing one is
        // still handed out with its address 0.
        if (xxx_getIfInfo(interface, &index, &ip, nullptr, mac) != 0)
            return xi->present ? xi : nullptr;
        // Set only once, so the identification counter and the options survive a later reading of
        // the address.
        if (!xi->present) {
            xi->present = true;
            xi->ident = 1;
            xi->opt.tos = 0;
            xi->opt.ttl = 128;
        }
        xi->index = index;
        xi->ip = ip;
        std::memcpy(xi->mac, mac, 6);
    }
    return xi;
}

int _send_frame(const xsend_if *xi, const u8 *frame, i32 length, int flags)
{
    return xxx_sendFrame(g_xsend->sock, xi->index, ETH_P_IP, frame, length, flags);
}

} // namespace

// Uses up an IP identification even when the send fails. A frame that could not be built and one
// the socket refused both give -9; otherwise the result is the byte count, headers included.
int xsend_one_frame(xsend_if *xi, const udp_send &u, const u8 *data, u32 length, int flags, const u8 *mac)
{
    u16 id = xi->ident++;
    u8 *frame = g_xsend->frame;
    i32 n = xxx_buildUDPFrame(frame, sizeof g_xsend->frame, mac, xi->mac, u.src, u.dst, u.sport, u.dport,
                              u.tos, u.ttl, id, data, length, u.checksum);
    int rc = n > 0 ? _send_frame(xi, frame, n, flags) : -1;
    return rc < 1 ? -9 : rc;
}

int xsend_udp(u32 interface, xsend_if *xi, const udp_send &u, const u8 *data, u32 length, int flags,
              const u8 *mac)
{
    if (length > XSEND_UDP_MAX) {
        errno = EMSGSIZE;
        return -10;
    }
    u32 tag_priority, tag_vlan;
    // The driver inserts the tag: leave it room inside the MTU.
    u32 reserve = 0;
    if (interface <= NETIF_WAN0 && g_xsend->drv >= 0 &&
        netif_vlan_get(g_xsend->drv, interface, &tag_priority, &tag_vlan) == 0)
        reserve = (length + 28 <= XSEND_IP_MTU) ? 4 : 8;

    // With an MTU of 1500, an untagged interface sends up to 1472 data bytes whole. A tagged one
    // stops at 1468, since 1468 + 28 + 4 = 1500.
    if (length + XSEND_IP_HLEN + XSEND_UDP_HLEN + reserve <= XSEND_IP_MTU)
        return xsend_one_frame(xi, u, data, length, flags, mac);
    u8 *frame = g_xsend->frame;

    // Every fragment but the last carries a multiple of 8 bytes of IP
    // payload, as the 8-byte offset units require: the first the UDP header
    // and data, the others data only, each as much as fits the MTU less the
    // tag's room, rounded down to 8 bytes (1472 and 1472, or 1464 each).
    const u32 first_room = ((XSEND_IP_MTU - XSEND_IP_HLEN - reserve) & ~7u) - XSEND_UDP_HLEN;
    const u32 later_room = (XSEND_IP_MTU - XSEND_IP_HLEN - XSEND_UDP_HLEN - reserve) & ~7u;
    const u32 head = XSEND_ETH_HLEN + XSEND_IP_HLEN;
    u8 udp[XSEND_UDP_HLEN];
    xxx_put16(udp, 0, u.sport);
    xxx_put16(udp, 2, u.dport);
    xxx_put16(udp, 4, u16(length + XSEND_UDP_HLEN));
    xxx_put16(udp, 6, 0);
    // The checksum covers the whole datagram and stands only in the first fragment, so it has to
    // be computed before the data is split.
    if (u.checksum)
        xxx_put16(udp, 6, xxx_checksumdata(u.src, u.dst, udp, data, length));

    // All fragments carry this one identification; the receiver joins them by it.
    const u16 id = xi->ident++;
    u32 sent = 0;     // data bytes sent
    u32 offset = 0;   // IP payload bytes sent
    int rc = 0;
    bool first = true;
    while (first || sent < length) {
        u32 room = first ? first_room : later_room;
        u32 chunk = length - sent < room ? length - sent : room;
        bool more = sent + chunk < length;
        u8 *p = frame + head;
        if (first) {
            std::memcpy(p, udp, XSEND_UDP_HLEN);
            p += XSEND_UDP_HLEN;
        }
        std::memcpy(p, data + sent, chunk);
        frame_builder fb;
        xxx_startFrame(&fb, frame + head, i32(chunk + (first ? XSEND_UDP_HLEN : 0)));
        // 0x2000 is the more-fragments flag. With an MTU of 1500 and no tag, 3000 data bytes go
        // out as 1472, 1472 and 56, at IP offsets 0, 1480 and 2952, so the fields are 0x2000,
        // 0x20B9 and 0x0171.
        u16 frag = u16((offset / 8) | (more ? 0x2000 : 0));
        xxx_setupIP(&fb, u.tos, id, frag, u.ttl, IPPROTO_UDP, u.src, u.dst);
        xxx_setupETH(&fb, mac, xi->mac, ETHERTYPE_IP);
        rc = _send_frame(xi, fb.pos, fb.length, flags);
        // -10 means that nothing went out, -11 that earlier fragments are already on the wire. On
        // success the function returns the size of the last frame, not the total.
        if (rc < 1)
            return first ? -10 : -11;
        // offset includes the UDP header of the first fragment, so from then on it runs 8 ahead of
        // sent.
        offset += u32(fb.length) - head;
        sent += chunk;
        first = false;
    }
    return rc;
}

int xxx_initXSend()
{
    std::call_once(g_xsend_once, [] {
        auto *ctx = new xsend_ctx;
        for (auto &xi : ctx->ifs)
            xi = xsend_if{};
        g_xsend = ctx;
    });
    // The sockets are opened outside the call_once, so a failure is tried again on the next call.
    std::lock_guard<std::recursive_mutex> g(g_xsend->lock);
    if (g_xsend->sock < 0) {
        // Protocol 0: the socket only sends, so received traffic is never
        // copied to it.
        g_xsend->sock = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        if (g_xsend->sock < 0)
            return -1;
    }
    // A driver that cannot be opened is not an error here: sending still works, but xsend_udp then
    // reserves no room for a tag.
    if (g_xsend->drv < 0)
        g_xsend->drv = board_ethdrv_open();
    return 0;
}

// The socket is not used for sending to other hosts; its type, checksum option, TOS, TTL and local
// address are read so that the frame carries them. Each step that fails has its own negative
// result.
int sendtomac(int sock, u32 interface, const void *data, u32 length, int flags,
              const sockaddr_in *destination, u32 address_length, const u8 *dst_mac)
{
    int type = 0, nocheck = 0, tos = 0, ttl = 0;
    socklen_t len = sizeof type;
    int rc = getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &len);
    if (rc != 0)
        return rc;
    if (type != SOCK_DGRAM)
        return -1;
    len = sizeof nocheck;
    if (getsockopt(sock, SOL_SOCKET, SO_NO_CHECK, &nocheck, &len) != 0)
        return -2;
    len = sizeof tos;
    if (getsockopt(sock, IPPROTO_IP, IP_TOS, &tos, &len) != 0)
        return -3;
    len = sizeof ttl;
    if (getsockopt(sock, IPPROTO_IP, IP_TTL, &ttl, &len) != 0)
        return -4;
    sockaddr_in local{};
    len = sizeof local;
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&local), &len) != 0 || local.sin_family != AF_INET)
        return -5;
    if (xxx_initXSend() != 0)
        return -6;

    // Held until the send is done, because the interface record and the frame buffer are shared by
    // all senders.
    std::lock_guard<std::recursive_mutex> g(g_xsend->lock);
    if (interface >= NETIF_COUNT)
        return -7;
    xsend_if *xi = _xsend_if(interface);
    if (!xi)
        return -8;
    if (!destination || address_length < sizeof(sockaddr_in) || !dst_mac || (!data && length)) {
        errno = EINVAL;
        return -9;
    }
    u32 dst = ntohl(destination->sin_addr.s_addr);
    // A datagram to the interface's own address goes through the ordinary socket, and dst_mac is
    // not used.
    if (dst == xi->ip)
        return int(sendto(sock, data, length, flags, reinterpret_cast<const sockaddr *>(destination),
                          address_length));

    udp_send u;
    // A socket bound to no particular address reports 0, and the interface's address takes its
    // place.
    u.src = local.sin_addr.s_addr ? ntohl(local.sin_addr.s_addr) : xi->ip;
    u.dst = dst;
    u.sport = ntohs(local.sin_port);
    u.dport = ntohs(destination->sin_port);
    u.tos = tos ? u8(tos) : xi->opt.tos;
    u.ttl = ttl ? u8(ttl) : xi->opt.ttl;
    u.checksum = nocheck == 0;
    return sendtomac_wire(interface, xi, u, static_cast<const u8 *>(data), length, flags, dst_mac);
}

// Has no socket to copy from: ports and addresses come from the caller in host order, TOS and TTL
// from the interface record, and the checksum is always computed. A src_ip of 0 stands for the
// interface's address.
int sendtoraw(u32 interface, const void *data, u32 length, u32 dst_ip, u32 src_ip, u16 dst_port,
              u16 src_port, int flags, const u8 *dst_mac)
{
    if (xxx_initXSend() != 0)
        return -6;
    std::lock_guard<std::recursive_mutex> g(g_xsend->lock);
    if (interface >= NETIF_COUNT)
        return -7;
    xsend_if *xi = _xsend_if(interface);
    if (!xi)
        return -8;
    if (!dst_mac || (!data && length)) {
        errno = EINVAL;
        return -9;
    }
    udp_send u{src_ip ? src_ip : xi->ip, dst_ip, src_port, dst_port, xi->opt.tos, xi->opt.ttl, true};
    return xsend_udp(interface, xi, u, static_cast<const u8 *>(data), length, flags, dst_mac);
}

int getlocaladdress(u32 interface, u8 *mac, u32 *ip)
{
    // The context is not created here, so the result is -1 until xxx_initXSend has run, directly
    // or through one of the send functions.
    if (!g_xsend)
        return -1;
    std::lock_guard<std::recursive_mutex> g(g_xsend->lock);
    if (interface >= NETIF_COUNT)
        return -2;
    xsend_if *xi = _xsend_if(interface);
    if (!xi)
        return -2;
    if (mac)
        std::memcpy(mac, xi->mac, 6);
    if (ip)
        *ip = xi->ip;
    return 0;
}

// ---------------------------------------------------------------------- ARP

namespace {

struct xarp_device {
    int sock = -1;  // packet socket bound to the ARP ethertype, non-blocking
    i32 index = 0;
    u32 ip = 0;     // host order
    u8 mac[6] = {};
};

// One receive buffer serves both devices, so a look-up must hold the lock from its request to its
// answer.
struct xarp_ctx {
    std::recursive_mutex lock;
    xarp_device dev[2];
    u8 buffer[4096];
};

xarp_ctx *g_xarp;
std::once_flag g_xarp_once;

int xarp_allocDevice(u32 interface, xarp_device *d)
{
    i32 index;
    u32 ip;
    u8 mac[6];
    if (xxx_getIfInfo(interface, &index, &ip, nullptr, mac) != 0)
        return -1;
    int s = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ARP));
    if (s < 0)
        return -1;
    // Only a few frames are ever waited for; a small queue bounds what
    // unrelated ARP traffic keeps in the kernel between look-ups.
    int rcvbuf = 16384;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_ARP);
    sll.sll_ifindex = index;
    if (bind(s, reinterpret_cast<sockaddr *>(&sll), sizeof sll) != 0) {
        close(s);
        return -1;
    }
    // The device is filled only after every step succeeded; until then sock stays -1 and the next
    // use tries again.
    d->sock = s;
    d->index = index;
    d->ip = ip;
    std::memcpy(d->mac, mac, 6);
    return 0;
}

// Opens the socket on first use and keeps it. An interface that had no address then is asked again
// each time until it has one. The caller must have limited interface to the two entries.
xarp_device *_xarp_device(u32 interface)
{
    xarp_device *d = &g_xarp->dev[interface];
    if (d->sock < 0) {
        if (xarp_allocDevice(interface, d) != 0)
            return nullptr;
    } else if (d->ip == 0) {
        u32 ip;
        if (xxx_getIfInfo(interface, nullptr, &ip, nullptr, nullptr) == 0)
            d->ip = ip;
    }
    return d;
}

int xarp_sendArpSrc(xarp_device *d, u32 src_ip, u32 target)
{
    // ARP ends at byte 42; the zeros after it pad the frame to 60 bytes, the Ethernet minimum
    // without the check sequence.
    u8 f[60] = {};
    std::memset(f, 0xFF, 6);
    std::memcpy(f + 6, d->mac, 6);
    xxx_put16(f, 12, ETHERTYPE_ARP);
    xxx_put16(f, 14, 1);        // Ethernet
    xxx_put16(f, 16, ETHERTYPE_IP);
    f[18] = 6;
    f[19] = 4;
    xxx_put16(f, 20, 1);        // request
    std::memcpy(f + 22, d->mac, 6);
    xxx_put32(f, 28, src_ip);
    std::memset(f + 32, 0xFF, 6);
    xxx_put32(f, 38, target);
    return xxx_sendFrame(d->sock, d->index, ETH_P_ARP, f, i32(sizeof f), 0) == i32(sizeof f) ? 0 : -1;
}

// Reads until the socket has nothing left; MSG_DONTWAIT keeps this from blocking.
void _xarp_drain(xarp_device *d)
{
    while (recv(d->sock, g_xarp->buffer, sizeof g_xarp->buffer, MSG_DONTWAIT) >= 0) {
    }
}

// Waits for the reply for the target. 0 with the MAC, -1 at the time-out.
int xarp_recvArp(xarp_device *d, u32 target, u8 *mac, u32 mode, u32 timeout_ms)
{
    const u64 deadline = xxx_deadlineMs(timeout_ms ? timeout_ms : 1);
    const bool own = target == d->ip;
    u8 *b = g_xarp->buffer;
    for (;;) {
        i32 n = xxx_recvFrame(d->sock, b, sizeof g_xarp->buffer, deadline);
        if (n < 0)
            return -1;
        // 14 bytes of Ethernet header and 28 of ARP; a shorter frame would leave old buffer
        // contents in the fields read below.
        if (n < 42)
            continue;
        if (xxx_get16(b, 12) != ETHERTYPE_ARP || xxx_get16(b, 14) != 1 || xxx_get16(b, 16) != ETHERTYPE_IP ||
            b[18] != 6 || b[19] != 4 || xxx_get16(b, 20) != 2)
            continue;
        const u8 *sender_mac = b + 22;
        u32 sender_ip = xxx_get32(b, 28);
        u32 target_ip = xxx_get32(b, 38);
        // Compares the MAC stated inside the ARP reply with the one the frame came from; strict
        // mode accepts a reply from another host only if they agree.
        bool mac_is_source = std::memcmp(sender_mac, b + 6, 6) == 0;
        bool ok;
        if (sender_ip == d->ip)
            ok = xarp_ownSender(d->ip, own, mac_is_source);
        else
            ok = sender_ip == target && target_ip == d->ip && (!(mode & XARP_WAIT_STRICT) || mac_is_source);
        if (!ok)
            continue;
        std::memcpy(mac, sender_mac, 6);
        return 0;
    }
}

} // namespace

int xarp_initXArp()
{
    std::call_once(g_xarp_once, [] { g_xarp = new xarp_ctx; });
    return g_xarp ? 0 : -1;
}

int gethwaddressbysrc(u32 interface, const sockaddr_in *target, u32 src_ip, u8 *mac, u32 mode,
                      u32 timeout_ms)
{
    // Waiting needs somewhere to put the MAC, so mac may be null only if neither wait bit is set.
    // In that case the function returns 0 as soon as the request is sent.
    const bool wait = mode & (XARP_WAIT | XARP_WAIT_STRICT);
    if (!(mode & (XARP_SEND | XARP_WAIT | XARP_WAIT_STRICT | XARP_ASK_OWN)))
        return -1;
    if (wait && !mac)
        return -2;
    if (!target || xarp_initXArp() != 0)
        return -3;
    std::lock_guard<std::recursive_mutex> g(g_xarp->lock);
    if (interface > NETIF_WAN0)
        return -4;
    xarp_device *d = _xarp_device(interface);
    if (!d)
        return -5;
    u32 ip = ntohl(target->sin_addr.s_addr);
    // The interface's own address is answered from the record without any traffic, unless
    // XARP_ASK_OWN demands a real request.
    if (wait && !(mode & XARP_ASK_OWN) && ip == d->ip) {
        std::memcpy(mac, d->mac, 6);
        return 0;
    }
    // Answers queued before this request say nothing about it.
    _xarp_drain(d);
    if (xarp_sendArpSrc(d, src_ip ? src_ip : d->ip, ip) != 0)
        return -6;
    if (!wait)
        return 0;
    return xarp_recvArp(d, ip, mac, mode, timeout_ms) == 0 ? 0 : -7;
}

void xxx_test(const char *ifname)
{
    int idx = netif_index_of(ifname);
    u32 ip;
    u8 m[6];
    // idx is tested before it is cast, since a negative value would become a huge interface
    // number.
    if (idx < 0 || xxx_getIfInfo(u32(idx), nullptr, &ip, nullptr, m) != 0) {
        mt_printf(" xxx_test: socket error");
        return;
    }
    mt_printf(" xxx_test: mac=%02x:%02x:%02x:%02x:%02x:%02x\n", m[0], m[1], m[2], m[3], m[4], m[5]);
    mt_printf(" xxx_test: ip=%08x\n", ip);
}
