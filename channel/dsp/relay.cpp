// The relay driver's requests, built byte by byte in its little-endian
// layout, and the relay sockets each channel holds for the process.
#include "channel/dsp/relay.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/relay.h"
#include "control/startup.h"
#include "runtime/print.h"

i32 g_fdIpFilter = -1;
namespace {
constexpr DspInfo kNoInfo = {0xFFFFFFFFu, {}, {}};
}
DspInfo g_tblDspInfo[8] = {kNoInfo, kNoInfo, kNoInfo, kNoInfo, kNoInfo, kNoInfo, kNoInfo, kNoInfo};
RelayMC g_stRelayMC[8] = {{-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0},
                          {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}};

namespace {

const u8 kRelayMac[6] = {0, 0, 0, 0, 0, 1};

void put32(u8 *p, u32 v)
{
    for (int i = 0; i < 4; i++) p[i] = (u8)(v >> (8 * i));
}
void put16(u8 *p, u16 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

// Stored addresses are in network order; the driver takes the first octet
// as the most significant.
u32 host_order(u32 stored) { return ntohl(stored); }

i32 udp_socket()
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) mt_printf("[VP] relay socket: %s\r\n", strerror(errno));
    return fd;
}

void bind_sock(i32 fd, u8 rtcp, u32 addr, u16 port)
{
    u8 b[24] = {};
    put32(b, (u32)fd);
    put32(b + 4, rtcp ? 16 : 0);
    relay_put_addr(b + 8, addr, port, 6, kRelayMac);
    relay_request(RELAY_REQ_BIND, b, sizeof b);
}

} // namespace

void relay_put_addr(u8 *p, u32 addr, u16 port, u8 macLen, const u8 *mac)
{
    std::memset(p, 0, 16);
    put32(p, addr);
    put16(p + 4, port);
    p[8] = macLen;
    if (mac) std::memcpy(p + 9, mac, 6);
}

i32 relay_request(u32 code, void *block, u32 size)
{
    if (board_relay_ioctl(g_fdIpFilter, code, block, size) == 0) return 0;
    const int e = errno ? errno : EIO;
    mt_printf("[VP] relay request %u failed: %s\r\n", code, strerror(e));
    return e;
}

u32 csp_getRelayIp() { return RELAY_IP; }
const u8 *csp_getRelayMac() { return kRelayMac; }
u16 csp_getRelayPort(u8 ch, u8 rtcp, u8 pair) { return (u16)(50000 + 2 * (2 * ch + pair) + (rtcp ? 1 : 0)); }
u16 csp_getRelayPort_Remote(u8 ch, u8 rtcp, u8 pair) { return (u16)(8002 + 2 * (2 * ch + pair) + (rtcp ? 1 : 0)); }
u32 RdPsysHostIpAddr() { return g_local_ip; }

DspInfo *va_getDspInfo(u32 ch) { return ch < 8 ? &g_tblDspInfo[ch] : nullptr; }
i32 va_virtualCID(u32 ch) { return ch < 8 ? (i32)ch + 8 : -1; }

DspInfo *va_createChannel(u8 ch)
{
    DspInfo *d = va_getDspInfo(ch);
    if (d) {
        *d = DspInfo{};
        d->connId = ch;
        const u32 board = host_order(g_local_ip);
        for (u8 k = 0; k < 4; k++) {
            const u8 pair = k / 2, rtcp = k % 2;
            d->relay[k] = RelaySock{udp_socket(), ch};
            bind_sock(d->relay[k].fd, rtcp, RELAY_IP, csp_getRelayPort(ch, rtcp, pair));
        }
        for (u8 k = 0; k < 4; k++) {
            const u8 pair = k / 2, rtcp = k % 2;
            d->rule[k].fd = udp_socket();
            bind_sock(d->rule[k].fd, rtcp, board, csp_getRelayPort_Remote(ch, rtcp, pair));
        }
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
    put32(b, 2);
    put32(b + 8, RELAY_IP);
    put16(b + 12, 50000);
    put16(b + 14, (u16)(50000 + 4 * n - 1));
    put32(b + 20, host_order(g_local_ip));
    put16(b + 24, 8002);
    put16(b + 26, (u16)(8001 + 4 * n));
    relay_request(RELAY_REQ_INIT, b, sizeof b);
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
    for (u8 k = 0; k < 8; k++)
        if (k != ch && e.fd >= 0 && g_stRelayMC[k].fd == e.fd) e.fd = -1;
    i32 rc = 0;
    if (e.fd >= 0) {
        u8 b[24] = {};
        put32(b, (u32)e.fd);
        u32 size = 8;
        if (e.type == 2) {
            put32(b + 4, 12);
            relay_put_addr(b + 8, host_order(g_local_ip), csp_getRelayPort_Remote(ch, 0, e.pair), 6, g_macaddr);
            size = 24;
        }
        rc = relay_request(RELAY_REQ_FREE_SHARED, b, size);
        close(e.fd);
    }
    e = RelayMC{-1, 0, 0, 0, 0};
    return rc;
}
