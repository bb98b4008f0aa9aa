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
