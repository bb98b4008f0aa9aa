// Send path of the packet stack: packet builder, send thread, resends.
#pragma once
#include "control/ptstack/ptcmn.h"

// ---- send path ----
int ptPktTxSetPktHeader(PtTxPktRec *rec, const u8 *message, u8 flags, u16 refSeq);
int ptPktTxSetChecksum(u8 *packet);
int ptPktTxSetMAC(u8 *packet, u32 dstFlags);

enum { PT_DSTF_MCSOCK = 0x1, PT_DSTF_NATDST = 0x8 };
int ptPktTxMakeAndSendPkt(const u8 *message, u8 hdrFlags, u32 dstFlags);
int ptPktTxSendPkt(const PtTxDest *dest, const u8 *packet);
// The call server's own MAC for a destination without one, when board
// control sends to it directly: 1 and *mac, else 0. Board control binds it;
// unbound, every such packet goes through the kernel's routing. Bound by the
// main loop's first direct send; called by the send thread.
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
// The send lock. The stack makes it, and the resend store, before its
// receive thread starts, which answers packets under them from the first
// one on; the send side's start finds both made, ptPktTxTerminate ends them.
int ptPktTxInitPPrcVar();
int ptPktTxInitialize(void *arg);
int ptPktTxTerminate();
int ptPktTxSetIPToSValue(u8 tos);
int ptPktTxSetIPToSValueAll(u32 value);
u16 ptPktTxGetSigPort();
int ptPktTxSendTermThread();
// Ends the send thread (termination message, then join); nothing when not running.
void ptPktTxStopThread();
