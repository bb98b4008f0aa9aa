// ICMP echo primitives on a packet socket of one interface: the device,
// the echo request and the wait for its reply.
#include "runtime/xicmp.h"

#include "runtime/netident.h"
#include "runtime/netif.h"
#include "runtime/rawframe.h"

#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

int xicmp_openSocket(i32 ifindex, u16 ethertype)
{
    const int s = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ethertype));
    if (s < 0)
        return -1;
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ethertype);
    sll.sll_ifindex = ifindex;
    // Until it is bound, a packet socket takes frames of its protocol from all interfaces; the
    // bind narrows it to ifindex.
    if (bind(s, reinterpret_cast<sockaddr *>(&sll), sizeof sll) != 0) {
        close(s);
        return -1;
    }
    return s;
}

void xicmp_freeDevice(xicmp_device *d)
{
    if (d->sock >= 0)
        close(d->sock);
    // Marks the record closed, so that a second call does not close a descriptor number since
    // given to another file.
    d->sock = -1;
}

int xicmp_echo::open(u32 interface, const sockaddr_in *destination)
{
    // The interface is checked before the destination, so a call with both wrong gives -2. When
    // only the frame buffer fails, the device stays open until the destructor frees it.
    if (interface > NETIF_WAN0)
        return -2;
    if (!destination)
        return -4;
    if (xicmp_allocDevice(interface, &dev, ETH_P_IP) != 0)
        return -3;
    frame = new (std::nothrow) u8[PING_FRAME_LEN];
    return frame ? 0 : -3;
}

xicmp_echo::~xicmp_echo()
{
    delete[] frame;
    xicmp_freeDevice(&dev);
}

timeval xicmp_now()
{
    timespec ts;
    // Monotonic time keeps the difference between send and arrival right when the wall clock is
    // set. It is not a time of day.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return timeval{ts.tv_sec, suseconds_t(ts.tv_nsec / 1000)};
}

int xicmp_sendFrame(const xicmp_device *d, const u8 *frame, i32 length)
{
    return xxx_sendFrame(d->sock, d->index, ETH_P_IP, frame, length, 0) == length ? 0 : -1;
}

// ICMP echo request header and data over a builder positioned at the data.
void xxx_setupICMPEchoRequest(frame_builder *fb, u16 id, u16 seq)
{
    static const char pattern[] = "abcdefghijklmnopqrstuvwabcdefghi";
    // Copies the 32 letters without the string's closing NUL.
    std::memcpy(fb->pos, pattern, PING_DATA_LEN);
    // The frame grows towards its front: pos steps back over the 8 header bytes and length goes
    // from 32 to 40.
    fb->pos -= ICMP_HLEN;
    fb->length += ICMP_HLEN;
    u8 *h = fb->pos;
    h[0] = 8;
    h[1] = 0;
    // The checksum field must be zero while the sum over header and data is taken; the result then
    // replaces it.
    xxx_put16(h, 2, 0);
    xxx_put16(h, 4, id);
    xxx_put16(h, 6, seq);
    xxx_put16(h, 2, xxx_checksumFold(xxx_checksum(0, h, ICMP_HLEN + PING_DATA_LEN)));
}

int xicmp_sendEchoRequest(const xicmp_device *d, u32 dst, u16 seq, const u8 *mac, u8 *frame,
                          timeval *sent)
{
    const u32 head = XSEND_ETH_HLEN + XSEND_IP_HLEN + ICMP_HLEN;
    frame_builder fb;
    // The data starts head bytes into the buffer, leaving room for the ICMP, IP and Ethernet
    // headers, which are put before it in that order.
    xxx_startFrame(&fb, frame + head, PING_DATA_LEN);
    xxx_setupICMPEchoRequest(&fb, PING_ICMP_ID, seq);
    // DSCP fills the upper six bits of its byte, hence the factor 4: 46 becomes 184.
    xxx_setupIP(&fb, u8(own_dscp() * 4), seq, 0, 128, IPPROTO_ICMP, d->ip, dst);
    xxx_setupETH(&fb, mac, d->mac, ETHERTYPE_IP);
    if (xicmp_sendFrame(d, fb.pos, fb.length) != 0)
        return -1;
    *sent = xicmp_now();
    return 0;
}

// Waits for the echo reply; 0 with the arrival time, -1 at the time-out.
int xicmp_recvEchoReply(const xicmp_device *d, u32 dst, u16 seq, const u8 *expect_mac, u8 *frame,
                        u32 timeout_ms, timeval *received)
{
    // The deadline is fixed once, so unrelated frames skipped below do not lengthen the wait.
    const u64 deadline = xxx_deadlineMs(timeout_ms ? timeout_ms : 1);
    for (;;) {
        i32 n = xxx_recvFrame(d->sock, frame, PING_FRAME_LEN, deadline);
        if (n < 0)
            return -1;
        // Guards the fixed-offset reads below against short frames.
        if (u32(n) < XSEND_ETH_HLEN + XSEND_IP_HLEN + ICMP_HLEN)
            continue;
        const u8 *f = frame;
        if (std::memcmp(f, d->mac, 6) != 0 || (expect_mac && std::memcmp(f + 6, expect_mac, 6) != 0))
            continue;
        if (xxx_get16(f, 12) != ETHERTYPE_IP)
            continue;
        const u8 *ip = f + XSEND_ETH_HLEN;
        // The low four bits count 32-bit words: 5 gives 20 bytes, 6 gives 24. IP options push the
        // ICMP header back, so the length is checked again with the real header size.
        u32 ihl = u32(ip[0] & 15) * 4;
        if ((ip[0] >> 4) != 4 || ihl < XSEND_IP_HLEN || u32(n) < XSEND_ETH_HLEN + ihl + ICMP_HLEN)
            continue;
        if (ip[9] != IPPROTO_ICMP || xxx_get32(ip, 12) != dst)
            continue;
        const u8 *icmp = ip + ihl;
        // Type 0 is an echo reply. Matching the sequence number passes over a late answer to an
        // earlier request.
        if (icmp[0] != 0 || xxx_get16(icmp, 4) != PING_ICMP_ID || xxx_get16(icmp, 6) != seq)
            continue;
        *received = xicmp_now();
        return 0;
    }
}

