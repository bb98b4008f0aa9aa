// Call-server packet stack, common part: ports, packet header, send records,
// checksum and authenticator.
#pragma once
#include "board/types.h"
#include "control/ptstack/kalipcodes.h"
#include "control/ptstack/msgq.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/time.h>

// Ports and group of the call-server protocol.
constexpr u16 PT_SIG_PORT = KLP_UDP_PORT;
constexpr u16 PT_MC_PORT = 6254;
constexpr u32 PT_MC_GROUP = 0xEF141332; // 239.20.19.50, host order
constexpr u16 PT_REC_SERVER_PORT = 7176;

// Packet header: 14 bytes, 16-bit fields big-endian.
constexpr u32 PT_HDR_LEN = 14;
constexpr u32 PT_MAX_DGRAM = 1020;
enum {
    PT_HDR_VERSION = 0,
    PT_HDR_SNDR_TYPE = 1,
    PT_HDR_MSG_TYPE = 2,
    PT_HDR_FLAGS = 3,
    PT_HDR_PAYLOAD_LEN = 4,
    PT_HDR_SEQ = 6,
    PT_HDR_REF_SEQ = 8,
    PT_HDR_CHECKSUM = 10,
    PT_HDR_MAC = 12
};
constexpr u8 PT_VERSION = 18;
constexpr u8 PT_SNDR_BOARD = 0x28;
constexpr u8 PT_SNDR_KEST = 0x21;
constexpr u16 PT_NO_REF_SEQ = 0xFFFF;

enum : u8 {
    PT_FLAG_ACK = 0x01,
    PT_FLAG_NAK = 0x02,
    PT_FLAG_RELIABLE = 0x04,
    PT_FLAG_MULTICAST = 0x08,
    PT_FLAG_ECHO_REQ = 0x10,
    PT_FLAG_ECHO_REP = 0x20,
    PT_FLAG_SUBCTL = 0x40,
    PT_FLAG_SHORT_MAC = 0x80
};

// Message classes (high nibble of the message type) and sub-types.
enum { PT_CLS_CONTROL = 1, PT_CLS_MPPP = 2, PT_CLS_PPPP = 3, PT_CLS_MPMP = 4, PT_CLS_GENERAL = 5 };
enum { PT_SUB_CMD = 1, PT_SUB_EVT = 2, PT_SUB_REQ = 3, PT_SUB_REP = 4 };

// Address information: elements of id, length, value.
enum { PT_AI_MAC = 1, PT_AI_IPV4 = 2, PT_AI_PORT = 7 };
constexpr u32 PT_ADDRINFO_MAX = 24;
struct PtAddrInfo {
    u8 ie[PT_ADDRINFO_MAX];
};

// Destination of a packet being sent.
enum { PT_DST_RAW = 0x0001, PT_DST_MC = 0x0002 };
struct PtTxDest {
    i32 socket;
    u32 ipAddr;   // host order
    u16 port;     // host order
    u8 mac[6];
    u16 flags;    // PT_DST_*
    u16 pktLen;   // payload length + 14
};

// Send record of one packet. Records of reliable packets live in the
// retransmission store; pkt holds the header and the payload.
struct PtTxPktRec {
    u16 state;    // 0xFFFF free or reserved, else the packet's sequence number
    u16 size;     // bytes taken by the record
    u16 retries;  // resends still allowed
    u16 step;     // retry step, ms
    PtTxPktRec *prev;
    PtTxPktRec *next;
    PtTxDest dest;
    u8 pkt[PT_HDR_LEN + 1024];
};
constexpr u32 PT_REC_ALIGN = alignof(PtTxPktRec);
constexpr u32 pt_rec_round(u32 n) { return (n + PT_REC_ALIGN - 1) & ~(PT_REC_ALIGN - 1); }
constexpr u32 PT_REC_FIXED_RAW = (u32)offsetof(PtTxPktRec, pkt) + PT_HDR_LEN;
constexpr u32 PT_REC_FIXED = PT_REC_FIXED_RAW > 52 ? PT_REC_FIXED_RAW : 52;
constexpr u32 PT_REC_MIN = pt_rec_round(PT_REC_FIXED);
constexpr u32 PT_REC_MAX = pt_rec_round(PT_REC_FIXED + 1024);
constexpr u16 PT_REC_FREE = 0xFFFF;

// Retransmission timing.
constexpr u16 PT_RETX_RETRIES = 4;
constexpr u16 PT_RETX_STEP = 150;
constexpr u16 PT_RETX_STEP_INC = 20;
constexpr u32 PT_RETX_KEY = 0xCAFE0000;

// Protocol version the call server announced in its last order: noted by
// the receive thread, read by the send thread.
u8 pt_kest_version();
void pt_note_kest_version(u8 version);

// ---- packet format, checksum, authenticator (common part) ----
u16 ptPktCmnBuildChecksum(const u8 *packet);
u16 ptPktCmnBuildMAC(const u8 *packet, u32 keyAddr, u8 full);
int ptPktCmnInitialize();
int ptPktCmnTerminate();
u32 ptPktCmnMakeAddrInfo(u8 *buffer, u32 ipv4, u16 port);
// Authenticator building blocks, 16 bits wide.
void ptPktCmnMul16(u16 a, u16 b, u16 *u, u16 *l);
u16 ptPktCmnMul1(u16 a, u16 b);
u16 ptPktCmnMul2(u16 a, u16 b);
u16 ptPktCmnMul2A(u16 a, u16 b);
void ptPktCmnByt(u16 x, u16 y, u16 *u, u16 *l, u16 *pat);
