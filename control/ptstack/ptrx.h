// Receive path of the packet stack: receive thread and its pipeline.
#pragma once
#include "control/ptstack/ptcmn.h"

// ---- receive path ----
struct PtRxBuf {
    i32 socket;
    sockaddr_in source;
    u32 sourceLen;
    u8 dgram[PT_MAX_DGRAM];
    i32 length;
};
// The group socket (-1 until the stack runs); board control joins the
// group on it.
i32 ptPktRxMCSocket();

// The result of a handler that could not hand the message on because the
// queue to its reader was full: a reliable packet then stays unacknowledged,
// so that the sender's resend brings it again.
constexpr int PT_RX_REFUSED = -2;

int ptPktRxCheckPktValidity(const PtRxBuf *buf);
int ptPktRxConvHdrNetToHost(PtRxBuf *buf);
int ptPktRxProcessPkt(PtRxBuf *buf);
// Counts a reliable packet refused for a full queue; and one taken in,
// which ends a spell of refusals with its trace.
void ptPktRxNoteRefused();
void ptPktRxNoteTaken();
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
