// NAT discovery client: binding messages carried as sub-control packets of
// sub-protocol 1, their elements, the client's state table and the start of
// a discovery run. The packet stack's side (answers, time-out, give-up) is
// in control/ptstack/ptnat.h.
#pragma once
#include "board/types.h"

// Message types (payload byte 1) and element types.
enum : u8 { STUN_BIND_REQ = 1, STUN_BIND_REP = 2, STUN_BIND_ERR_REP = 3 };
enum : u8 {
    STUN_TLV_SRC_ADDR = 1,
    STUN_TLV_DST_ADDR = 2,
    STUN_TLV_RESP_ADDR = 65,
    STUN_TLV_CHANGE_REQ = 66,
    STUN_TLV_MAPPED_ADDR = 129,
    STUN_TLV_CHANGED_ADDR = 130,
    STUN_TLV_REFLECTED_FROM = 131,
    STUN_TLV_ERR_CODE = 132
};
constexpr u8 STUN_SUBPROTO = 1;
constexpr u8 STUN_FAMILY_IPV4 = 1;
constexpr u32 STUN_ADDR_TLV_LEN = 10; // type, length 8, 0, family, port, IPv4
constexpr u32 STUN_U16_TLV_LEN = 4;
constexpr u32 STUN_MSG_MAX = 2 + 5 * STUN_ADDR_TLV_LEN;
enum : u16 { STUN_CHANGE_IP = 1, STUN_CHANGE_PORT = 2 };

// State words: one per test step [0..4], [5] overall.
enum : u32 {
    STUN_ST_NOT_SET = 1,  // step not set up / client disabled
    STUN_ST_IDLE = 2,     // step to be run / enabled and idle
    STUN_ST_NOT_RUN = 4,  // step not part of this run
    STUN_ST_RUNNING = 8,
    STUN_ST_DONE = 16,
    STUN_ST_TIMEOUT = 32, // overall: the run failed
    STUN_ST_FAILED = 64
};
constexpr u32 STUN_STEPS = 5;
constexpr u32 STUN_OVERALL = 5;

// The client's switch alone, as the stack's start flags give it (the order
// to switch it, ptPktCmnEnableSTUN, also sets the run's state).
void stun_set_enabled(u8 on);
// Destination element of the last discovery message received (host order):
// noted by the receive thread, read by the key choice of a send.
u32 stun_msg_dst_ip();
void stun_note_msg_dst_ip(u32 ip);
// Mapped signalling address of the last run (host order), 0 when none.
u32 stun_mapped_ip();
// Forgets the step's time-out timer (the timer service was started anew).
void stun_clear_timer();

int ptPktCmnInitSTUNVars();
int ptPktCmnStartSTUNProc(u32 proc, u32 serverIp, u32 port);
u8 ptPktCmnCheckSTUNEnabled();
int ptPktCmnEnableSTUN(u32 on);
int ptPktCmnEnableSTUNReportByMsgQ(u32 on);
int ptPktCmnGetSTUNCurMappedAddr(u32 *addr, u16 *port);
int ptPktCmnForceSTUNMappedAddr(u32 addr, u32 port);
int ptPktCmnSet2ndSTUNServerInfo(u32 addr, u32 port);
int ptPktCmnGetSTUNReqPeerAddr(u32 *tlvIp, u16 *tlvPort, u32 *sockIp, u16 *sockPort);
int ptPktCmnGetSTUNRepPeerAddr(u32 *tlvIp, u16 *tlvPort, u32 *sockIp, u16 *sockPort);
int ptPktCmnCheckSTUNReqPeerNATEnv();
int ptPktCmnCheckSTUNRepPeerNATEnv();
u32 ptPktCmnGetSTUNProcType();
u32 ptPktCmnGetSTUNProcState();
u32 ptPktCmnGetSTUNStepState(i32 step);

// Builders take addresses, ports and flags in network order and write the
// whole message from byte 0; the result is its length.
u32 ptPktCmnMakeSTUNBindReqMsg(u8 *buffer, u32 dstIp, u32 dstPort, u32 respIp, u32 respPort,
                               u32 changeFlags);
u32 ptPktCmnMakeSTUNBindRepMsg(u8 *buffer, u32 dstIp, u32 dstPort, u32 mappedIp, u32 mappedPort,
                               u32 changedIp, u32 changedPort, u32 reflIp, u32 reflPort);
u32 ptPktCmnMakeSTUNBindErrRepMsg(u8 *buffer, u32 dstIp, u32 dstPort, u16 code);

u32 ptPktCmnSetSTUNAddrTLV(u8 *at, u8 type, u8 family, u16 port, u32 ipv4);
u32 ptPktCmnSetSTUNChangeReqTLV(u8 *at, u16 flags);
u32 ptPktCmnSetSTUNErrCodeTLV(u8 *at, u16 code);
// Element readers: the element must hold all its bytes (10 for an address,
// 4 for flags and codes); port, address, flags and code come as stored.
int ptPktCmnGetSTUNAddrTLV(const u8 *element, u8 *type, u8 *length, u8 *family, u8 *port,
                           u8 *ipv4);
int ptPktCmnGetSTUNChangeReqTLV(const u8 *element, u8 *type, u8 *length, u8 *flags);
int ptPktCmnGetSTUNErrCodeTLV(const u8 *element, u8 *type, u8 *length, u8 *code);
// Offset of the first element of the type, or -1. The element found may
// run past the list; callers check its length (stun_find_tlv does).
int ptPktCmnGetSTUNTLVTypeIndex(const u8 *elements, i32 length, u8 type);
// Finds an element whose whole value (at least `need` bytes) lies inside
// the list; null when there is none.
const u8 *stun_find_tlv(const u8 *elements, i32 length, u8 type, u32 need);
// An IPv4 address element inside the list: host-order address and port.
bool stun_get_addr(const u8 *elements, i32 length, u8 type, u32 *ip, u16 *port);

int ptPktCmnReportSTUNClientResultByMsgQ(i32 handle, u8 sender, u32 sub, u32 ipv4, u32 port);
