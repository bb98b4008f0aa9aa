// The RTP relay and IPsec driver: the DSP info entry of each channel with
// its relay sockets, the relay port plan, and the driver's requests.
#pragma once
#include "board/types.h"

constexpr u32 RELAY_IP = 0x10000001;   // 16.0.0.1, first octet highest

struct RelaySock {
    i32 fd;
    u32 channel;
};
struct RelayRule {
    i32 fd;              // board-side socket (board address, board port)
    u32 active;          // bit 0 remote-side rule, bit 1 DSP-side rule
    u32 addrA;
    u16 portA;
    u32 addrB;
    u16 portB;
    u8 tos;
    u32 macBPresent;
    u8 macB[6];
    u8 macA[6];
};
struct DspInfo {
    u32 connId;          // the channel, or 0xFFFFFFFF for none
    RelaySock relay[4];  // pair 0 RTP, pair 0 RTCP, pair 1 RTP, pair 1 RTCP
    RelayRule rule[4];
};
struct RelayMC {
    i32 fd;              // -1 none
    u8 type;
    u8 pair;
    u32 addr;            // as stored
    u16 port;
};

// The relay driver, -1 until start-up opens it.
i32 relay_fd();
void set_relay_fd(i32 fd);
// The multicast relay of a channel, -1 none.
i32 relay_mc_fd(u8 ch);

i32 csp_initRelay(i32 n);
i32 va_CreateChannel(u8 ch);
DspInfo *va_createChannel(u8 ch);
DspInfo *va_getDspInfo(u32 ch);
i32 va_virtualCID(u32 ch);
i32 csp_freeRelay_MC(u8 ch);
i32 csp_allocRelay(u8 ch, RelaySock *s, u8 rtcp, u8 pair);
i32 csp_allocRelay_Remote(u8 ch, RelayRule *r, u8 rtcp, u8 pair);
i32 csp_allocRelay_MC(u8 ch, u32 addr, u16 port, const u8 *mac, u8 type, u8 pair);
i32 create_RtpSocket();
u32 va_assignDspId(u32 id, DspInfo *d);

// Rule kinds of va_updateRelay.
enum : u8 { RELAY_REMOTE_SIDE = 1, RELAY_DSP_SIDE = 2 };
// Installs (enable) or removes the rules of a pair (1 or 2) of the channel:
// address as stored, port in network order.
i32 va_updateRelay(u8 ch, u32 addr, u16 port, const u8 *mac, u8 pair, u8 kind, u32 enable);
// 1 when a rule towards the DSP carries the given destination MAC (and
// the driver gets its 6 bytes), 0 when the driver finds the next hop.
u32 relay_dsp_mac_used(const u8 *mac);
i32 va_relayAddRemote(u8 ch, RelayRule *r, const RelaySock *s, u8 rtcp, u8 shared, u8 pair);
i32 va_relayAddDsp(u8 ch, RelayRule *r, const RelaySock *s, u8 rtcp, u8 shared, u8 pair);
i32 va_relayDeleteRemote(u8 ch, RelayRule *r, const RelaySock *s, u8 rtcp, u8 shared, u8 pair);
i32 va_relayDeleteDsp(u8 ch, RelayRule *r, const RelaySock *s, u8 rtcp, u8 shared, u8 pair);

// The board-side RTP port of a channel's pair (1 or 2): 8002 + 4c, 8004 + 4c.
u16 relay_board_port(u8 ch, u8 pair);

struct IpsecSA {
    u32 spi;    // 0 none
    u32 addr;
    u16 port;
};
// Direction mask: 1 receive, 2 transmit. SPI 0 removes.
void va_SetupIpsec(u8 ch, u8 mask, u32 addr, u16 port, u8 cipher, u32 spi, const u8 *key, u8 options);
// The driver's key derivation: 0, -1 for a cipher outside 1 to 5 or input
// over 2,048 bytes, or the error number.
i32 vm_VpnMakeKey(const u8 *in, u8 *out, u32 len, const u8 *key, const u8 *iv, i32 cipher, u8 mode);

u32 csp_getRelayIp();
const u8 *csp_getRelayMac();
u16 csp_getRelayPort(u8 ch, u8 rtcp, u8 pair);
u16 csp_getRelayPort_Remote(u8 ch, u8 rtcp, u8 pair);
u32 RdPsysHostIpAddr();

// One driver request; 0 or the error number (positive). Failures are
// logged with the request code.
i32 relay_request(u32 code, void *block, u32 size);
// An address record (16 bytes) at p.
void relay_put_addr(u8 *p, u32 addr, u16 port, u8 macLen, const u8 *mac);
