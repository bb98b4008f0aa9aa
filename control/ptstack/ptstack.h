// Call-server packet stack: packet header, checksum and authenticator, send
// path with retransmission, receive path, record-data server, start and stop.
#pragma once
#include "board/types.h"
#include "control/ptstack/msgq.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/time.h>

// Ports and group of the call-server protocol.
constexpr u16 PT_SIG_PORT = 5588;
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

// Identity taken from the application at start.
extern u32 g_ulPtLocalIPAddr;          // host order
extern u8 g_aucPtLocalMacAddr[6];
extern u8 g_blKTSProtInited;
extern u8 g_blPtSTUNEnabled;
extern u32 g_ulPtKESTIPAddr, g_ulPtKESTNetMask, g_ulPtSystemIPAddr, g_ulPtSystemNetMask;
extern u32 g_ulPtSTUNMsgTLVDstIPAddr;  // host order
extern u32 g_ulPtMappedSigIPAddr;      // host order
extern u8 g_ucKESTProtVersion;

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

int ptPktTxSetPktHeader(PtTxPktRec *rec, const u8 *message, u8 flags, u16 refSeq);
int ptPktTxSetChecksum(u8 *packet);
int ptPktTxSetMAC(u8 *packet, u32 dstFlags);

// ---- send path ----
extern u16 g_usPktTxMsgSeqNo;
extern sem_t g_tPktTxSema;
extern i32 g_siPktTxMsgQIDs[PT_MSGQ_OWNERS];
extern i32 g_siPktTxSocket, g_siPktTxMCSocket;
extern u32 g_uiSTUNClientTmrID;
extern u8 g_blPktTxThreadActive;
extern pthread_t g_tPktTxThreadID;

enum { PT_DSTF_MCSOCK = 0x1, PT_DSTF_NATDST = 0x8 };
int ptPktTxMakeAndSendPkt(const u8 *message, u8 hdrFlags, u32 dstFlags);
int ptPktTxSendPkt(const PtTxDest *dest, const u8 *packet);
// The call server's own MAC for a destination without one, when board
// control sends to it directly: 1 and *mac, else 0. Board control binds it;
// unbound, every such packet goes through the kernel's routing.
extern int (*g_pfnPtKestMacSearch)(const u32 *destination, u8 *mac);
int ptPktTxSetDestAddr(PtTxDest *dest, const u8 *message, u8 hdrFlags, u32 dstFlags,
                       int ackNak);
u8 ptPktTxGetHeaderSndrType(const u8 *message, u8 hdrFlags);
u8 ptPktTxGetHeaderMsgType(const u8 *message);
int ptPktTxAdjustAckNakMsgLen(const u8 *message, u16 *length);
u16 ptPktTxGetNextSeqNoInc();
u16 ptPktTxGetCurMsgSeqNo();
int ptPktTxGetIEFieldIndex(const u8 *list, i32 length, u8 id);
const u8 *ptPktTxGetIEFieldPtr(const u8 *list, i32 length, u8 id);
u32 ptPktTxMakeAddrInfoMC(u8 *buffer);
u32 ptPktTxReTxTmrCB(u32 timerId, u32 param1, uintptr_t record);
int ptPktTxSendDummyMultiCastPkt(int socket);
int ptPktTxSendDummyLoopBackPkt(int socket);
int ptPktTxMsgQProcess();
void *ptPktTxThread(void *arg);
int ptPktTxInitialize(void *arg);
int ptPktTxTerminate();
int ptPktTxSetIPToSValue(u8 tos);
int ptPktTxSetIPToSValueAll(u32 value);
u16 ptPktTxGetSigPort();
int ptPktTxSendTermThread();
// Ends the send thread (termination message, then join); nothing when not running.
void ptPktTxStopThread();

// ---- retransmission store ----
constexpr u32 PT_RING_BYTES = 20480;
struct PtRBufInfo {
    PtTxPktRec *head;
    PtTxPktRec *tail;
    u32 drain; // ring offset of the oldest byte still in use
    u32 fill;  // ring offset where the next record goes
};
extern PtRBufInfo g_strTxStcRBufInfo; // the static ring
extern PtRBufInfo g_strTxDynRBufInfo; // heap records
extern u8 g_aulTxStcRBuf[];
int ptPktTxInitRBuf();
int ptPktTxTermRBuf();
PtTxPktRec *ptPktTxRBufReserveSpace(u16 payloadLen);
int ptPktTxRBufCancelReservedSpace(PtTxPktRec *rec);
int ptPktTxRBufRegisterWithReservedSpace(PtTxPktRec *rec);
PtTxPktRec *ptPktTxRBufInsertNode(const PtTxPktRec *rec);
int ptPktTxRBufRemoveNode(PtTxPktRec *rec);
int ptPktTxRBufRemoveNodeByUITxRBuf(PtTxPktRec *rec);
// Whether a record is registered in the store (checked before a timer uses it).
bool ptPktTxRBufIsLive(const PtTxPktRec *rec);
u32 ptPktTxRBufCount();

// ---- protocol timers ----
// Millisecond one-shot timers on the monotonic clock, fired on the receive
// thread into a queue message and/or a callback.
typedef u32 (*PtTmrCallback)(u32 timerId, u32 param1, uintptr_t param2);
constexpr u32 PT_TMR_INVALID_ID = 0xFFFFFF00; // -256: no timer
constexpr u32 PT_TMR_POOL = 60;
enum { PT_TMR_MODE_PLAIN = 0, PT_TMR_MODE_RETX_FIRST = 1, PT_TMR_MODE_RETX_AGAIN = 2 };
struct PtTmrNode {
    u32 timerId;
    i64 regUs;       // monotonic microseconds at registration
    i64 expUs;       // monotonic microseconds when due
    u32 param1;
    uintptr_t param2;
    u32 dstIp;       // destination of a retransmission timer's packet
    i32 queue;
    PtTmrCallback callback;
    PtTmrNode *next;
};
extern PtTmrNode *g_pstrTmrRegHead;
extern u32 g_uiTmrTmrID;
extern i32 g_siTmrMsgQIDs[PT_MSGQ_OWNERS];
extern u8 g_blTmrInited;
// Rung when a timer becomes due sooner than the earliest one was.
extern vm_wake g_tTmrWake;

int ptTmrInitialize();
int ptTmrTerminate();
u32 ptTmrRegister(u32 ms, u32 param1, uintptr_t param2, i32 queueIndex, PtTmrCallback cb,
                  i32 mode, u32 *result);
u32 ptTmrRegisterDrct(u32 ms, u32 param1, uintptr_t param2, i32 queueIndex, PtTmrCallback cb,
                      i32 mode, u32 *result);
int ptTmrKill(u32 timerId);
int ptTmrKillDrct(u32 timerId);
int ptTmrKillReTx(i32 seq, u32 srcAddr, u32 release, PtTxPktRec **recOut);
int ptTmrKillReTxDrct(i32 seq, u32 srcAddr);
int ptTmrPrioReTx(i32 seq, u32 srcAddr);
int ptTmrPrioReTxDrct(i32 seq, u32 srcAddr);
int ptTmrKillAllDrct();
void ptTmrAppTimerProcess();
// Monotonic microseconds at which the earliest timer is due; -1 for none.
i64 ptTmrNextDueUs();
int ptTmrSetSPOpInfo(u32 type, u32 limit);
void ptTmrMSleep(u32 ms);
// Monotonic time of the timer service, microseconds.
i64 ptTmrNowUs();
// Nodes currently taken from the heap (the pool was empty).
u32 ptTmrDynNodeCount();

// ---- duplicate check ----
int ptPktRxInitDChk();
int ptPktRxTermDChk();
int ptPktRxCheckDupMsg(u32 srcAddr, u16 srcPort, u16 seq, u16 checksum);

// ---- receive path ----
struct PtRxBuf {
    i32 socket;
    sockaddr_in source;
    u32 sourceLen;
    u8 dgram[PT_MAX_DGRAM];
    i32 length;
};
extern PtRxBuf g_astrRxBuffer[1];
extern i32 g_siPktRxMsgQIDs[PT_MSGQ_OWNERS];
extern i32 g_siPktRxSocket, g_siPktRxMCSocket;
extern u8 g_blPktRxThreadActive;
extern pthread_t g_tPktRxThreadID;
extern timeval g_strSelectWait;

int ptPktRxCheckPktValidity(const PtRxBuf *buf);
int ptPktRxConvHdrNetToHost(PtRxBuf *buf);
int ptPktRxProcessPkt(PtRxBuf *buf);
int ptPktRxRcvProcess(int socket);
int ptPktRxSelectProcess();
int ptPktRxMsgQProcess();
int ptPktRxCheckMCPktOwnership(const PtRxBuf *buf);
int ptPktRxCheckAndSendAckNak(const PtRxBuf *buf, int ack);
u32 ptPktRxMakeAddrInfo(u8 *buffer, const PtRxBuf *buf);
int ptPktRxSendEchoReply(const PtRxBuf *buf);
int ptPktRxProcessMsg(PtRxBuf *buf);
void *ptPktRxThread(void *arg);
int ptPktRxInitialize(void *arg);
int ptPktRxTerminate();
u16 ptPktRxGetSigPort();
int ptPktRxSendTermThread();
// Ends the receive thread; nothing when not running.
void ptPktRxStopThread();
int ptPktRxInitRcvBuffer();
int ptPktRxGetFreeBufIndex();
PtRxBuf *ptPktRxGetFreeBufPtr();
int ptPktRxReleaseBufIndex(int index);
int ptPktRxReleaseBufPtr(PtRxBuf *buf);

// ---- record-data server ----
extern i32 g_siORZRecServerSocket;
extern i32 g_siORZRecClientSocket;
extern u8 g_blORZRecRcvThreadActive;
// Whether the listening socket should be watched (no connection in service).
bool ptORZRecAccepting();
int ptORZRecInitialize();
int ptORZRecTerminate();
int ptORZRecInitServerSocket(u16 port);
int ptORZRecServerProcess(int listenSocket);
int ptORZRecSetState(u32 state);
u32 ptORZRecGetState();

// ---- stack start and stop ----
int ptKTSProtInitialize(u32 flags);
int ptKTSProtTerminate();
int ptKTSProtGetLastError();
int ptKTSProtSetKESTAddr(u32 addr, u32 mask);
int ptKTSProtSetSystemAddr(u32 addr, u32 mask);
int ptSetInitArgFlags(u32 flags);
// Starts a stack thread (256 KiB stack) and waits up to 10 ms until it runs.
int pt_start_thread(pthread_t *tid, const char *name, void *(*fn)(void *), void *arg, u8 *active);
// After a stack thread was told to end: waits up to 50 ms for it to clear
// its flag and joins it then; false while it still runs.
bool pt_join_thread(pthread_t tid, const u8 *active);
// Thread flags written by one thread and polled by another.
inline void pt_flag_set(u8 *flag, u8 v) { __atomic_store_n(flag, v, __ATOMIC_RELEASE); }
inline u8 pt_flag(const u8 *flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
// Socket address of an IPv4 address and port in host order.
inline sockaddr_in pt_sockaddr(u32 ip, u16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}
// Port a socket is bound to, as it stands in the socket address (network
// order); 0xFFFF without one.
inline u16 pt_sock_port(int s)
{
    sockaddr_in a;
    socklen_t l = sizeof a;
    if (s < 0 || getsockname(s, (sockaddr *)&a, &l) != 0)
        return 0xFFFF;
    return a.sin_port;
}
