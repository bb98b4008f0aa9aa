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

extern i32 g_fdIpFilter;
extern DspInfo g_tblDspInfo[8];
extern RelayMC g_stRelayMC[8];

i32 csp_initRelay(i32 n);
i32 va_CreateChannel(u8 ch);
DspInfo *va_createChannel(u8 ch);
DspInfo *va_getDspInfo(u32 ch);
i32 va_virtualCID(u32 ch);
i32 csp_freeRelay_MC(u8 ch);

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
