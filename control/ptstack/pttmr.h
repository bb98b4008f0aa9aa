// Protocol timers: millisecond timers of the stack, run on the receive thread.
#pragma once
#include "control/ptstack/ptcmn.h"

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
// The earliest registered timer (the list runs in order of expiry), null
// when none is registered.
const PtTmrNode *ptTmrFirst();
// The id the next registration starts its search for a free id from.
void ptTmrSetNextId(u32 id);
// Rung when a timer becomes due sooner than the earliest one was; the
// receive thread sleeps on it.
vm_wake &ptTmrWake();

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
