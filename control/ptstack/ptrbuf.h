// Retransmission store: send records of reliable packets until acknowledged.
#pragma once
#include "control/ptstack/ptcmn.h"

// ---- retransmission store ----
constexpr u32 PT_RING_BYTES = 20480;
struct PtRBufInfo {
    PtTxPktRec *head;
    PtTxPktRec *tail;
    u32 drain; // ring offset of the oldest byte still in use
    u32 fill;  // ring offset where the next record goes
};
// The static ring's records and the heap records, read by the send thread
// under the send semaphore (and by tests).
const PtRBufInfo &ptPktTxStcRBuf();
const PtRBufInfo &ptPktTxDynRBuf();
const u8 *ptPktTxStcRBufBytes();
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
