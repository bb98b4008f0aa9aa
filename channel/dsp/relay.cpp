// The relay driver's requests, built byte by byte in its little-endian
// layout, and the relay sockets each channel holds for the process.
#include "channel/dsp/relay.h"

#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/relay.h"
#include "control/startup.h"
#include "runtime/bytes.h"
#include "runtime/print.h"

// Passes fixed-layout byte blocks to the relay driver over one descriptor, which set_relay_fd must
// supply before the first request. csp_initRelay announces the port ranges, empties the channel
// table and has va_createChannel open and bind eight sockets per channel. va_updateRelay then
// fills a channel's rule records and adds or deletes driver rules through those sockets, or
// through the multicast socket while the channel holds one. IPsec requests take the same path but
// keep their own records per channel and direction. The tables are plain statics without a lock,
// so calls must not overlap.
static i32 g_fdIpFilter = -1;

i32 relay_fd() { return g_fdIpFilter; }
void set_relay_fd(i32 fd) { g_fdIpFilter = fd; }
namespace {
// An empty entry needs all ones in connId, because a zeroed one would read as channel 0.
constexpr DspInfo kNoInfo = {0xFFFFFFFFu, {}, {}};
}
static DspInfo g_tblDspInfo[8] = {kNoInfo, kNoInfo, kNoInfo, kNoInfo, kNoInfo, kNoInfo, kNoInfo, kNoInfo};
// Descriptor 0 is a valid one, so a free entry holds -1 and the code tests for fd >= 0.
static RelayMC g_stRelayMC[8] = {{-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0},
                          {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};

namespace {

const u8 kRelayMac[6] = {0, 0, 0, 0, 0, 1};

// Stored addresses are in network order; the driver takes the first octet
// as the most significant.
u32 host_order(u32 stored) { return ntohl(stored); }

i32 udp_socket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) mt_printf("[VP] relay socket: %s\r\n", strerror(errno));
    return fd;
}

// The address must already have its first octet highest: RELAY_IP goes in as it is, own_ip()
// through host_order first.
void bind_sock(i32 fd, u8 rtcp, u32 addr, u16 port)
{
    u8 b[24] = {};
    put_le32(b, (u32)fd);
    put_le32(b + 4, rtcp ? 16 : 0);
    relay_put_addr(b + 8, addr, port, 6, kRelayMac);
    relay_request(RELAY_REQ_BIND, b, sizeof b);
}

} // namespace

// Layout: address at 0, port at 4, MAC length at 8, MAC at 9 to 14. Address 0x10000001 becomes the
// bytes 01 00 00 10. A MAC pointer must give 6 readable bytes even when macLen is 0.
void relay_put_addr(u8 *p, u32 addr, u16 port, u8 macLen, const u8 *mac)
{
    std::memset(p, 0, 16);
    put_le32(p, addr);
    put_le16(p + 4, port);
    p[8] = macLen;
    if (mac) std::memcpy(p + 9, mac, 6);
}

i32 relay_request(u32 code, void *block, u32 size)
{
    if (board_relay_ioctl(g_fdIpFilter, code, block, size) == 0) return 0;
    // A failed call that left errno at 0 would be returned as success, so it becomes EIO.
    const int e = errno ? errno : EIO;
    mt_printf("[VP] relay request %u failed: %s\r\n", code, strerror(e));
    return e;
}

u32 csp_getRelayIp() { return RELAY_IP; }
const u8 *csp_getRelayMac() { return kRelayMac; }
// Each channel takes four ports in a row: RTP and RTCP of pair 0, then of pair 1. Channel 3, pair
// 1, RTCP gives 50000 + 2 * 7 + 1 = 50015. Pair counts from 0 here.
u16 csp_getRelayPort(u8 ch, u8 rtcp, u8 pair) { return (u16)(50000 + 2 * (2 * ch + pair) + (rtcp ? 1 : 0)); }
// The same plan from 8002: channel 3, pair 1, RTCP gives 8017.
u16 csp_getRelayPort_Remote(u8 ch, u8 rtcp, u8 pair) { return (u16)(8002 + 2 * (2 * ch + pair) + (rtcp ? 1 : 0)); }
u32 RdPsysHostIpAddr() { return own_ip(); }

i32 relay_mc_fd(u8 ch) { return g_stRelayMC[ch].fd; }
// Null from channel 8 up, which callers use as their range check.
DspInfo *va_getDspInfo(u32 ch) { return ch < 8 ? &g_tblDspInfo[ch] : nullptr; }
i32 va_virtualCID(u32 ch) { return ch < 8 ? (i32)ch + 8 : -1; }

DspInfo *va_createChannel(u8 ch)
{
    DspInfo *d = va_getDspInfo(ch);
    if (d) {
        *d = DspInfo{};
        d->connId = ch;
        // k runs RTP, RTCP of pair 0, then RTP, RTCP of pair 1. va_updateRelay relies on this
        // order when it picks entries 2 * p and 2 * p + 1.
        for (u8 k = 0; k < 4; k++) csp_allocRelay(ch, &d->relay[k], k % 2, k / 2);
        for (u8 k = 0; k < 4; k++) csp_allocRelay_Remote(ch, &d->rule[k], k % 2, k / 2);
    }
    if (ch < 8) g_stRelayMC[ch].fd = -1;
    return d;
}

i32 va_CreateChannel(u8 ch)
{
    va_createChannel(ch);
    return 1;
}

i32 csp_initRelay(i32 n)
{
    if (n > 8) n = 8;
    if (n < 0) n = 0;
    u8 b[28] = {};
    put_le32(b, 2);
    put_le32(b + 8, RELAY_IP);
    put_le16(b + 12, 50000);
    // Both ranges are inclusive and hold four ports per channel: n = 8 gives 50000 to 50031 and
    // 8002 to 8033.
    put_le16(b + 14, (u16)(50000 + 4 * n - 1));
    put_le32(b + 20, host_order(own_ip()));
    put_le16(b + 24, 8002);
    put_le16(b + 26, (u16)(8001 + 4 * n));
    relay_request(RELAY_REQ_INIT, b, sizeof b);
    // All eight entries are emptied before the first n are created, so channels from n up keep the
    // "none" mark instead of connId 0.
    for (DspInfo &d : g_tblDspInfo) {
        d = DspInfo{};
        d.connId = 0xFFFFFFFFu;
    }
    for (i32 ch = 0; ch < n; ch++) va_CreateChannel((u8)ch);
    return 0;
}

i32 csp_freeRelay_MC(u8 ch)
{
    if (ch >= 8) return 0;
    RelayMC &e = g_stRelayMC[ch];
    // A descriptor that another channel still holds is only forgotten here; the last holder sends
    // the request and closes it. If channels 1 and 4 share 20, freeing 1 leaves the socket open
    // and freeing 4 closes it.
    for (u8 k = 0; k < 8; k++)
        if (k != ch && e.fd >= 0 && g_stRelayMC[k].fd == e.fd) e.fd = -1;
    i32 rc = 0;
    if (e.fd >= 0) {
        u8 b[24] = {};
        put_le32(b, (u32)e.fd);
        u32 size = 8;
        if (e.type == 2) {
            put_le32(b + 4, 12);
            relay_put_addr(b + 8, host_order(own_ip()), csp_getRelayPort_Remote(ch, 0, e.pair), 6, own_mac());
            size = 24;
        }
        rc = relay_request(RELAY_REQ_FREE_SHARED, b, size);
        // Closing comes after the request, which names the socket by its number.
        close(e.fd);
    }
    e = RelayMC{-1, 0, 0, 0, 0};
    return rc;
}

// ------------------------------------------------------------ rules

static IpsecSA g_dwIPSecSPI_Rx[8];
static IpsecSA g_dwIPSecSPI_Tx[8];

// Pair is 1 or 2 here but 0 or 1 in the port plan: channel 3, pair 2 gives 8002 + 2 * 7 = 8016.
u16 relay_board_port(u8 ch, u8 pair) { return csp_getRelayPort_Remote(ch, 0, pair >= 2 ? 1 : 0); }

i32 create_RtpSocket() { return udp_socket(); }

u32 va_assignDspId(u32 id, DspInfo *d)
{
    if (d) d->connId = id;
    return id;
}

i32 csp_allocRelay(u8 ch, RelaySock *s, u8 rtcp, u8 pair)
{
    s->fd = udp_socket();
    s->channel = ch;
    bind_sock(s->fd, rtcp, RELAY_IP, csp_getRelayPort(ch, rtcp, pair));
    return s->fd < 0 ? errno : 0;
}

i32 csp_allocRelay_Remote(u8 ch, RelayRule *r, u8 rtcp, u8 pair)
{
    r->fd = udp_socket();
    bind_sock(r->fd, rtcp, host_order(own_ip()), csp_getRelayPort_Remote(ch, rtcp, pair));
    return r->fd < 0 ? errno : 0;
}

i32 csp_allocRelay_MC(u8 ch, u32 addr, u16 port, const u8 *mac, u8 type, u8 pair)
{
    if (ch >= 8) return 0;
    i32 fd = -1;
    // Channels on the same address and port share one socket. The comparison uses the values as
    // stored, in network order; they are converted only for the driver's block.
    for (const RelayMC &e : g_stRelayMC)
        if (e.fd >= 0 && e.addr == addr && e.port == port) {
            fd = e.fd;
            break;
        }
    if (fd < 0) fd = create_RtpSocket();
    RelayMC &e = g_stRelayMC[ch];
    e = RelayMC{fd, type, pair, addr, port};
    u8 b[40] = {};
    put_le32(b, (u32)fd);
    u32 size = 24;
    relay_put_addr(b + 8, host_order(addr), ntohs(port), 6, mac);
    // Type 2 adds a second address record, the board's own, which lengthens the block from 24 to
    // 40 bytes. csp_freeRelay_MC sends that same record again.
    if (type == 2) {
        put_le32(b + 4, 12);
        relay_put_addr(b + 24, host_order(own_ip()), csp_getRelayPort_Remote(ch, 0, pair), 6, own_mac());
        size = 40;
    }
    return relay_request(RELAY_REQ_BIND_SHARED, b, size);
}

namespace {

// The multicast socket replaces both kinds of own socket. Otherwise the remote side uses the one
// bound to the board's address and the DSP side the one bound to RELAY_IP.
i32 rule_fd(const RelayRule *r, const RelaySock *s, u8 shared, u8 ch, bool remoteSide)
{
    if (shared) return g_stRelayMC[ch].fd;
    return remoteSide ? r->fd : s->fd;
}

// Turns relay_request's positive error number negative. The two address records must be 16 bytes
// each, as relay_put_addr fills them.
i32 add_rule(i32 fd, u8 rtcp, const u8 *a, const u8 *bRec, u8 tos, u32 kind)
{
    u8 b[48] = {};
    put_le32(b, (u32)fd);
    put_le32(b + 4, rtcp ? 1 : 0);
    std::memcpy(b + 8, a, 16);
    std::memcpy(b + 24, bRec, 16);
    b[40] = tos;
    b[41] = 0x80;
    put_le32(b + 44, kind);
    const i32 e = relay_request(RELAY_REQ_ADD_RULE, b, sizeof b);
    return e ? -e : 0;
}

i32 del_rule(i32 fd, u32 addr, u16 port)
{
    u8 b[16] = {};
    put_le32(b, (u32)fd);
    put_le32(b + 4, addr);
    // The port takes a full 32-bit word here, not the 16 bits it has in an address record.
    put_le32(b + 8, port);
    const i32 e = relay_request(RELAY_REQ_DEL_RULE, b, sizeof b);
    return e ? -e : 0;
}

} // namespace

// The rule pairs the relay's own address with the board's (addrA, portA); a missing board address
// or port gives -1 and no request.
i32 va_relayAddRemote(u8 ch, RelayRule *r, const RelaySock *s, u8 rtcp, u8 shared, u8 pair)
{
    const i32 fd = rule_fd(r, s, shared, ch, true);
    if (!r->addrA || !r->portA) {
        std::printf("[VP] va_relayAddRemote : fd=%d, %s, null address:%08x-%ld\n\r", fd, rtcp ? "rtcp" : "rtp",
                    r->addrA, (long)r->portA);
        return -1;
    }
    u8 a[16], b[16];
    relay_put_addr(a, RELAY_IP, csp_getRelayPort(ch, rtcp, pair), 6, kRelayMac);
    relay_put_addr(b, r->addrA, r->portA, 6, r->macA);
    return add_rule(fd, rtcp, a, b, r->tos, 2);
}

i32 va_relayAddDsp(u8 ch, RelayRule *r, const RelaySock *s, u8 rtcp, u8 shared, u8 pair)
{
    const i32 fd = rule_fd(r, s, shared, ch, false);
    if (!r->addrB || !r->portB) {
        std::printf("[VP] va_relayAddDsp : fd=%d, %s, null address:%08x-%ld\n\r", fd, rtcp ? "rtcp" : "rtp",
                    r->addrB, (long)r->portB);
        return -1;
    }
    u8 a[16], b[16];
    relay_put_addr(a, r->addrA, r->portA, 6, r->macA);
    // A MAC length of 0 leaves the next hop to the driver.
    relay_put_addr(b, r->addrB, r->portB, r->macBPresent ? 6 : 0, r->macB);
    return add_rule(fd, rtcp, a, b, r->tos, 1);
}

// Deletion names the rule by the second address record of its add: addrA and portA here, addrB and
// portB on the DSP side. The record must therefore still hold the values used at the add.
i32 va_relayDeleteRemote(u8 ch, RelayRule *r, const RelaySock *s, u8 rtcp, u8 shared, u8)
{
    return del_rule(rule_fd(r, s, shared, ch, true), r->addrA, r->portA);
}

i32 va_relayDeleteDsp(u8 ch, RelayRule *r, const RelaySock *s, u8 rtcp, u8 shared, u8)
{
    return del_rule(rule_fd(r, s, shared, ch, false), r->addrB, r->portB);
}

i32 va_updateRelay(u8 ch, u32 addr, u16 port, const u8 *mac, u8 pair, u8 kind, u32 enable)
{
    DspInfo *d = va_getDspInfo(ch);
    if (!d || (pair != 1 && pair != 2) || (kind != RELAY_REMOTE_SIDE && kind != RELAY_DSP_SIDE)) return 0;
    if (d->connId == 0xFFFFFFFFu) va_assignDspId(ch, d);
    const u8 p = pair - 1;
    // While a multicast socket is held, only the RTP rule is handled, on that socket. Removal uses
    // the state at the time of its own call, so rules should go before the multicast socket is
    // taken or freed.
    const u8 shared = g_stRelayMC[ch].fd >= 0;
    RelayRule *rtp = &d->rule[2 * p], *rtcp = &d->rule[2 * p + 1];
    const RelaySock *srtp = &d->relay[2 * p], *srtcp = &d->relay[2 * p + 1];
    // Both sides' bits are kept in the RTP rule's active word, which stands for the RTCP rule too.
    const u32 bit = kind == RELAY_REMOTE_SIDE ? 1u : 2u;
    auto remove = [&] {
        if (kind == RELAY_REMOTE_SIDE) {
            va_relayDeleteRemote(ch, rtp, srtp, 0, shared, p);
            if (!shared) va_relayDeleteRemote(ch, rtcp, srtcp, 1, shared, p);
        } else {
            va_relayDeleteDsp(ch, rtp, srtp, 0, shared, p);
            if (!shared) va_relayDeleteDsp(ch, rtcp, srtcp, 1, shared, p);
            rtp->macBPresent = rtcp->macBPresent = 0;
        }
    };
    if (!enable) {
        // Only rules that are installed are deleted.
        if (rtp->active & bit) remove();
        rtp->active &= ~bit;
        return 0;
    }
    // The old rule goes first, since the lines below overwrite the address and port that its
    // deletion needs.
    if (rtp->active & bit) remove();
    // The board-side port is a plain number (8002 + 4c, or 8004 + 4c for
    // the second pair), as the relay plan reserves it.
    const u32 board = host_order(own_ip());
    const u16 local = relay_board_port(ch, pair);
    rtp->addrA = rtcp->addrA = board;
    rtp->portA = local;
    rtcp->portA = (u16)(local + 1);
    std::memcpy(rtp->macA, own_mac(), 6);
    std::memcpy(rtcp->macA, own_mac(), 6);
    // The caller's address, port and MAC count for the DSP side alone; the remote side takes none
    // of them.
    if (kind == RELAY_DSP_SIDE) {
        static const u8 zero[6] = {};
        const u8 *m = mac ? mac : zero;
        const u32 present = relay_dsp_mac_used(m);
        rtp->addrB = rtcp->addrB = host_order(addr);
        rtp->portB = ntohs(port);
        // The port is converted before 1 is added, as adding to the network-order value would
        // change the wrong byte: 5004 gives 5005.
        rtcp->portB = (u16)(ntohs(port) + 1);
        for (RelayRule *r : {rtp, rtcp}) {
            std::memcpy(r->macB, m, 6);
            r->macBPresent = present;
        }
    }
    // DSCP fills the upper six bits of the TOS byte, so 46 becomes 184.
    rtp->tos = rtcp->tos = (u8)(own_dscp() * 4);
    rtp->active |= bit;
    if (kind == RELAY_REMOTE_SIDE) {
        va_relayAddRemote(ch, rtp, srtp, 0, shared, p);
        if (!shared) va_relayAddRemote(ch, rtcp, srtcp, 1, shared, p);
    } else {
        va_relayAddDsp(ch, rtp, srtp, 0, shared, p);
        if (!shared) va_relayAddDsp(ch, rtcp, srtcp, 1, shared, p);
    }
    return 0;
}

// ------------------------------------------------------------ IPsec

namespace {

// The key field holds 64 bytes, from 20 to 83, so the copy stops there. Removal passes no key and
// length 0.
i32 sa_request(u32 flags, u32 addr, u16 port, u32 spi, u32 cipherWord, const u8 *key, u32 keyLen)
{
    u8 b[160] = {};
    put_le32(b, flags);
    put_le32(b + 4, addr);
    put_le16(b + 8, port);
    put_le32(b + 12, spi);
    put_le32(b + 16, cipherWord);
    if (key && keyLen) std::memcpy(b + 20, key, keyLen > 64 ? 64 : keyLen);
    put_le32(b + 84, keyLen);
    put_le32(b + 88, 8);
    const i32 e = relay_request(RELAY_REQ_IPSEC_SA, b, sizeof b);
    std::memset(b + 20, 0, 64);   // the key does not stay on the stack
    return e;
}

void sa_remove(u32 flags, IpsecSA &sa)
{
    sa_request(flags, sa.addr, sa.port, sa.spi, 0, nullptr, 0);
    // The SPI is cleared only when the second port's removal succeeds; until then a later call
    // with SPI 0 tries again.
    if (sa_request(flags, sa.addr, (u16)(sa.port + 1), sa.spi, 0, nullptr, 0) == 0) sa.spi = 0;
}

} // namespace

// Address and port reach the driver as given, without the byte-order conversion va_updateRelay
// makes. Each direction gets two entries, for port and port + 1.
void va_SetupIpsec(u8 ch, u8 mask, u32 addr, u16 port, u8 cipher, u32 spi, const u8 *key, u8 options)
{
    if (ch >= 8) return;
    const u32 keyLen = cipher == 2 ? 24 : 8;
    const u32 word = cipher == 2 ? (0x10000u | 2) : (0x8000u | 2);
    for (int dir = 0; dir < 2; dir++) {
        if (!(mask & (1 << dir))) continue;
        IpsecSA &sa = dir == 0 ? g_dwIPSecSPI_Rx[ch] : g_dwIPSecSPI_Tx[ch];
        if (spi == 0 && sa.spi == 0) continue;
        // Bit 0 is the direction, 2 comes from option 0x08 and 4 marks a zero address: transmit
        // with both gives 7.
        u32 flags = (u32)dir | ((options & 0x08) ? 2u : 0u) | (addr == 0 ? 4u : 0u);
        if (spi == 0) {
            sa_remove(flags, sa);
            continue;
        }
        // A refused add is tried once more, after the recorded association, if there is one, has
        // been removed.
        if (sa_request(flags, addr, port, spi, word, key, keyLen) != 0) {
            if (sa.spi) sa_remove(flags, sa);
            sa_request(flags, addr, port, spi, word, key, keyLen);
        }
        // The record changes only when the second port is accepted, and it is what a later removal
        // goes by.
        if (sa_request(flags, addr, (u16)(port + 1), spi, word, key, keyLen) == 0) sa = IpsecSA{spi, addr, port};
    }
}

i32 vm_VpnMakeKey(const u8 *in, u8 *out, u32 len, const u8 *key, const u8 *iv, i32 cipher, u8 mode)
{
    // Indexed by cipher, with 0 unused. Ciphers 3 to 5 share one word and differ in key length
    // alone, so key must hold kLen[cipher] bytes.
    static const u32 kLen[6] = {0, 8, 24, 16, 24, 32};
    static const u32 kWord[6] = {0, 0x8000u | 2, 0x10000u | 2, 0x100000u | 2, 0x100000u | 2, 0x100000u | 2};
    if (cipher < 1 || cipher > 5 || len > RELAY_KEY_AREA) return -1;
    static u8 b[RELAY_KEY_BLOCK];   // main thread only; wiped after use
    std::memset(b, 0, sizeof b);
    put_le32(b, mode ? 17 : 18);
    put_le32(b + 4, kWord[cipher]);
    if (len) std::memcpy(b + RELAY_KEY_INPUT, in, len);
    put_le32(b + RELAY_KEY_INPUT_LEN, len);
    if (key) std::memcpy(b + 4108, key, kLen[cipher]);
    put_le32(b + 4172, kLen[cipher]);
    if (iv) std::memcpy(b + 4176, iv, 8);
    put_le32(b + 4208, 8);
    const i32 e = relay_request(RELAY_REQ_MAKE_KEY, b, sizeof b);
    // out needs room for len bytes and stays untouched when the request fails.
    if (e == 0) std::memcpy(out, b + RELAY_KEY_OUTPUT, len);
    std::memset(b, 0, sizeof b);
    return e;
}
