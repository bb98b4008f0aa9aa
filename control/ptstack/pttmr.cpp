// Protocol timer service: one list sorted by expiry on the monotonic clock,
// so that setting the wall clock neither fires nor delays a timer. The
// retransmission timers of packets to one destination are kept together so
// that a second reliable packet waits behind the first.
#include "control/ptstack/ptstack.h"

#include "board/clock.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// Registered timers, earliest due first. Once the service is started it changes this list and the
// free list only under g_tTmrSema, and the helpers in this namespace that walk or relink them
// expect the caller to hold that lock.
PtTmrNode *g_pstrTmrRegHead;
}
PtTmrNode g_astrTmrStcPool[PT_TMR_POOL];
PtTmrNode *g_pstrTmrStcFreeList;
namespace {
// The id given out last: a registration adds one to it before use, so after ptTmrSetNextId(7) the
// next timer gets 8.
u32 g_uiTmrTmrID;
}
// Send queues indexed by message owner; -1 marks an owner whose queue is not open, and a timer for
// it then needs a callback.
static i32 g_siTmrMsgQIDs[PT_MSGQ_OWNERS];
sem_t g_tTmrSema;
static u8 g_blTmrInited;
namespace {
vm_wake g_tTmrWake;
}

const PtTmrNode *ptTmrFirst() { return g_pstrTmrRegHead; }
void ptTmrSetNextId(u32 id) { g_uiTmrTmrID = id; }
vm_wake &ptTmrWake() { return g_tTmrWake; }
u32 g_uiTmrSPOpType, g_uiTmrSPOpParam;

namespace {

u32 s_dynNodes;

// The semaphore serves as a mutex and does not nest: a thread that takes it twice hangs. A signal
// that interrupts the wait only starts it again.
void lock()
{
    while (sem_wait(&g_tTmrSema) != 0 && errno == EINTR) {
    }
}
void unlock() { sem_post(&g_tTmrSema); }

// Due time of the earliest timer; the largest value for none.
i64 head_due() { return g_pstrTmrRegHead ? g_pstrTmrRegHead->expUs : INT64_MAX; }

// The receive thread sleeps until the earliest timer: it is woken when a
// change makes a timer due sooner than that.
void wake_if_sooner(i64 before)
{
    // The caller reads head_due() before its change and calls this after it, under the same lock.
    // An empty list counts as INT64_MAX, so the first timer registered rings too.
    if (head_due() < before)
        g_tTmrWake.ring();
}

// Tells resend timers by the upper half of param1; the lower half holds the packet's sequence
// number. Only then is param2 taken for a pointer to a packet record, so 0 and 0xFFFFFFFF are
// ruled out.
bool is_retx(const PtTmrNode *n)
{
    return (n->param1 >> 16) == (PT_RETX_KEY >> 16) && n->param2 != 0 &&
           n->param2 != (uintptr_t)0xFFFFFFFF;
}

bool same_dest(const PtTmrNode *n, u32 dstIp) { return is_retx(n) && n->dstIp == dstIp; }

bool in_pool(const PtTmrNode *n)
{
    return n >= g_astrTmrStcPool && n < g_astrTmrStcPool + PT_TMR_POOL;
}

void ptTmrInitStcPool()
{
    g_pstrTmrStcFreeList = nullptr;
    // Counts down so that the free list ends up starting at element 0; the test before the
    // decrement lets the unsigned index stop after 0.
    for (u32 i = PT_TMR_POOL; i-- > 0;) {
        g_astrTmrStcPool[i].next = g_pstrTmrStcFreeList;
        g_pstrTmrStcFreeList = &g_astrTmrStcPool[i];
    }
}

// Takes a node from the pool, or from the heap once the pool is used up; null only when the heap
// fails as well.
PtTmrNode *ptTmrGetNewTmrNode()
{
    PtTmrNode *n = g_pstrTmrStcFreeList;
    if (n) {
        g_pstrTmrStcFreeList = n->next;
    } else {
        n = (PtTmrNode *)std::calloc(1, sizeof(PtTmrNode));
        if (!n)
            return nullptr;
        s_dynNodes++;
    }
    // A pool node still holds its last timer and its free-list link, so it is cleared like a fresh
    // one.
    std::memset(n, 0, sizeof *n);
    return n;
}

// The address alone tells where a node came from, so a pool node must never reach free(). The
// packet record behind param2 is not touched.
void ptTmrFreeTmrNode(PtTmrNode *n)
{
    if (in_pool(n)) {
        n->next = g_pstrTmrStcFreeList;
        g_pstrTmrStcFreeList = n;
    } else {
        std::free(n);
        s_dynNodes--;
    }
}

// Drops every registered timer.
void free_all_timers()
{
    lock();
    while (g_pstrTmrRegHead) {
        PtTmrNode *n = g_pstrTmrRegHead;
        g_pstrTmrRegHead = n->next;
        ptTmrFreeTmrNode(n);
    }
    unlock();
}

u32 ptTmrGetNextTmrID()
{
    // Ids run from 0 to 0xFFFFFEFF and then start again at 0. The values from PT_TMR_INVALID_ID up
    // are kept for "no timer" and for the over-limit marks.
    g_uiTmrTmrID++;
    if (g_uiTmrTmrID == PT_TMR_INVALID_ID)
        g_uiTmrTmrID = 0;
    return g_uiTmrTmrID;
}

// Inserts after every node that is due no later than the node.
void insert_sorted(PtTmrNode *n, PtTmrNode *last)
{
    // The nodes from n to last go in as one piece, so a chain must already be linked and share one
    // due time. For a single node both arguments are the same.
    PtTmrNode **pp = &g_pstrTmrRegHead;
    while (*pp && (*pp)->expUs <= n->expUs)
        pp = &(*pp)->next;
    last->next = *pp;
    *pp = n;
}

bool is_real_id(u32 id) { return id < PT_TMR_INVALID_ID; }

// Marks a timer when more than the set number of packets wait for one destination. The mark
// replaces the timer's id, and ptPktTxReTxTmrCB reads it when the timer fires: -15 drops the
// packet unsent, -14 sends it one last time, -13 sends it and leaves no further resend.
void apply_over_limit(PtTmrNode *candidate, u32 met)
{
    if (g_uiTmrSPOpType == 0 || !candidate || met <= g_uiTmrSPOpParam)
        return;
    static const u32 code[4] = {0, (u32)-15, (u32)-14, (u32)-13};
    candidate->timerId = code[g_uiTmrSPOpType & 3];
}

u32 ptTmrInsertNodeByNodePtr(PtTmrNode *n, i32 mode)
{
    // The result tells the caller where the timer went: 1 plain, 2 behind another packet to the
    // same destination, 3 first to its destination, 4 or 5 set again with or without others moved
    // behind it, 0 for an unknown mode, where nothing was inserted.
    switch (mode) {
    case PT_TMR_MODE_PLAIN:
        insert_sorted(n, n);
        return 1;
    case PT_TMR_MODE_RETX_FIRST: {
        PtTmrNode *lastSame = nullptr, *firstReal = nullptr;
        u32 met = 0, markedBefore = 0;
        for (PtTmrNode *p = g_pstrTmrRegHead; p && p->expUs <= n->expUs; p = p->next) {
            if (same_dest(p, n->dstIp)) {
                lastSame = p;
                met++;
                if (!firstReal) {
                    if (is_real_id(p->timerId))
                        firstReal = p;
                    else
                        markedBefore++;
                }
            }
        }
        if (!lastSame) {
            insert_sorted(n, n);
            return 3;
        }
        // The new packet takes over the due time of the last one waiting and stands right behind
        // it, which keeps both the sending order and the sorting of the list.
        n->regUs = lastSame->regUs;
        n->expUs = lastSame->expUs;
        n->next = lastSame->next;
        lastSame->next = n;
        PtTxPktRec *rec = (PtTxPktRec *)n->param2;
        // This packet is not sent at registration, so its first firing is its first transmission;
        // the extra count keeps the number of resends the same.
        rec->retries++;
        // Timers marked earlier no longer count. With five waiting, the first two marked and a
        // limit of 2, 5 - 2 = 3 exceeds the limit and the third is marked.
        apply_over_limit(firstReal, met - markedBefore);
        return 2;
    }
    case PT_TMR_MODE_RETX_AGAIN: {
        PtTmrNode *chainTail = n;
        u32 met = 0;
        PtTmrNode **pp = &g_pstrTmrRegHead;
        // Pulls out the timers to this destination that are due no later and hangs them behind n
        // in their old order. With n due at 500 and others at 200 and 300, all three end up at
        // 500, n first, so no later packet overtakes the one being resent.
        while (*pp && (*pp)->expUs <= n->expUs) {
            PtTmrNode *p = *pp;
            if (same_dest(p, n->dstIp)) {
                *pp = p->next;
                p->regUs = n->regUs;
                p->expUs = n->expUs;
                p->next = nullptr;
                chainTail->next = p;
                chainTail = p;
                met++;
            } else {
                pp = &p->next;
            }
        }
        insert_sorted(n, chainTail);
        apply_over_limit(n, met);
        return met ? 4 : 5;
    }
    default:
        return 0;
    }
}

// Unlinks the node with that id; frees it when asked. Returns the node or null.
PtTmrNode *ptTmrDeleteNodeByTmrID(u32 id, bool freeIt)
{
    for (PtTmrNode **pp = &g_pstrTmrRegHead; *pp; pp = &(*pp)->next) {
        if ((*pp)->timerId == id) {
            PtTmrNode *n = *pp;
            *pp = n->next;
            n->next = nullptr;
            if (freeIt) {
                ptTmrFreeTmrNode(n);
                return nullptr;
            }
            return n;
        }
    }
    return nullptr;
}

// Returns the link that points to the node, not the node, so that the caller can unlink it without
// searching for its predecessor.
PtTmrNode **find_retx(u32 key, u32 srcAddr)
{
    for (PtTmrNode **pp = &g_pstrTmrRegHead; *pp; pp = &(*pp)->next)
        if ((*pp)->param1 == key && is_retx(*pp) && (*pp)->dstIp == srcAddr)
            return pp;
    return nullptr;
}

// Takes the resend timer of an answered packet off the list. The record is only handed out through
// recOut; freeing it is left to the caller. With release 1, the packets waiting behind it become
// due at once.
int ptTmrDeleteNodeByMsgSeqNo(u32 key, u32 srcAddr, u32 release, PtTxPktRec **recOut)
{
    PtTmrNode **pp = find_retx(key, srcAddr);
    if (!pp) {
        if (recOut)
            *recOut = nullptr;
        return -1;
    }
    PtTmrNode *n = *pp;
    bool wasHead = pp == &g_pstrTmrRegHead;
    if (recOut)
        *recOut = (PtTxPktRec *)n->param2;
    *pp = n->next;
    if (release == 1) {
        i64 now = ptTmrNowUs();
        if (!wasHead) {
            // The run of waiting packets behind it moves to the front, due now.
            PtTmrNode *runHead = *pp, *runTail = nullptr;
            for (PtTmrNode *p = runHead; p && same_dest(p, n->dstIp); p = p->next)
                runTail = p;
            if (runTail) {
                *pp = runTail->next;
                for (PtTmrNode *p = runHead;; p = p->next) {
                    p->expUs = now;
                    if (p == runTail)
                        break;
                }
                runTail->next = g_pstrTmrRegHead;
                g_pstrTmrRegHead = runHead;
            }
        } else if (g_pstrTmrRegHead && same_dest(g_pstrTmrRegHead, n->dstIp)) {
            // The next packet is at the front already, so only its due time changes; those behind
            // it keep theirs.
            g_pstrTmrRegHead->expUs = now;
        }
    }
    ptTmrFreeTmrNode(n);
    return 0;
}

int ptTmrPutNodeFrontByMsgSeqNo(u32 key, u32 srcAddr)
{
    PtTmrNode **pp = find_retx(key, srcAddr);
    if (!pp)
        return -1;
    PtTmrNode *n = *pp;
    *pp = n->next;
    n->next = g_pstrTmrRegHead;
    g_pstrTmrRegHead = n;
    i64 now = ptTmrNowUs();
    n->expUs = now;
    // Keeps the list sorted when the next timer is overdue: with now at 1000 and the next due at
    // 900, the moved one gets 900.
    if (n->next && n->next->expUs < now)
        n->expUs = n->next->expUs;
    return 0;
}

// The due time of the timer whose callback this thread is running, -1
// outside one.
thread_local i64 t_firingDueUs = -1;

void ptTmrProcessTmrEvt(const PtTmrNode *copy)
{
    if (copy->queue != -1)
        ptMsgQSendType2Msg(copy->queue, PROT_TMR, GenEvt, copy->timerId, copy->param1,
                           (u32)copy->param2);
    if (copy->callback) {
        // The callback takes the send lock, and senders register timers while holding that lock,
        // so keeping the timer lock here could deadlock. While it is open the list may change,
        // which is why the caller passes a copy of the node.
        unlock();
        t_firingDueUs = copy->expUs;
        copy->callback(copy->timerId, copy->param1, copy->param2);
        t_firingDueUs = -1;
        lock();
    }
}

} // namespace

i64 ptTmrNowUs() { return board_mono_us(); }

u32 ptTmrDynNodeCount() { return s_dynNodes; }

int ptTmrInitialize()
{
    if (g_blTmrInited)
        return 0;
    if (sem_init(&g_tTmrSema, 0, 1) != 0)
        return -1;
    g_pstrTmrRegHead = nullptr;
    for (auto &q : g_siTmrMsgQIDs)
        q = -1;
    const u32 owners[4] = {PROT_RX, PROT_TX, APP_MAIN, APP_SUB1};
    for (u32 o : owners)
        g_siTmrMsgQIDs[o] = ptMsgQOpen(o, PT_MSGQ_SND, 0);
    ptTmrInitStcPool();
    g_uiTmrSPOpType = 0;
    g_uiTmrSPOpParam = 0;
    g_blTmrInited = 1;
    return 0;
}

int ptTmrTerminate()
{
    if (!g_blTmrInited)
        return 0;
    // Cleared first, so that calls arriving from now on return before they reach the semaphore
    // destroyed below.
    g_blTmrInited = 0;
    free_all_timers();
    sem_destroy(&g_tTmrSema);
    return 0;
}

u32 ptTmrRegister(u32 ms, u32 param1, uintptr_t param2, i32 queueIndex, PtTmrCallback cb,
                  i32 mode, u32 *result)
{
    i32 queue = (queueIndex >= 0 && queueIndex < PT_MSGQ_OWNERS) ? g_siTmrMsgQIDs[queueIndex] : -1;
    if (result)
        *result = 0;
    // A timer needs somewhere to go: an open queue, a callback, or both.
    if (!g_blTmrInited || (queue == -1 && !cb))
        return PT_TMR_INVALID_ID;
    lock();
    PtTmrNode *n = ptTmrGetNewTmrNode();
    if (!n) {
        unlock();
        return PT_TMR_INVALID_ID;
    }
    n->param1 = param1;
    n->param2 = param2;
    n->queue = queue;
    n->callback = cb;
    if (is_retx(n))
        n->dstIp = ((const PtTxPktRec *)param2)->dest.ipAddr;
    n->regUs = ptTmrNowUs();
    // A resend timer set again from the one that fired counts from when that
    // one was due: a late wake-up delays one resend, not every one after it.
    if (mode == PT_TMR_MODE_RETX_AGAIN && t_firingDueUs >= 0 && t_firingDueUs < n->regUs)
        n->regUs = t_firingDueUs;
    // Widened before multiplying, since 5,000,000 ms is more microseconds than 32 bits hold. A 200
    // ms resend set from a timer due at 1,000,000 but run at 1,030,000 is due at 1,200,000.
    n->expUs = n->regUs + (i64)ms * 1000;
    n->timerId = ptTmrGetNextTmrID();
    // Read before the insertion, which may replace the node's id with an over-limit mark.
    u32 id = n->timerId;
    const i64 before = head_due();
    u32 code = ptTmrInsertNodeByNodePtr(n, mode);
    wake_if_sooner(before);
    if (result)
        *result = code;
    if (code == 0) {
        ptTmrFreeTmrNode(n);
        id = PT_TMR_INVALID_ID;
    }
    unlock();
    return id;
}

u32 ptTmrRegisterDrct(u32 ms, u32 param1, uintptr_t param2, i32 queueIndex, PtTmrCallback cb,
                      i32 mode, u32 *result)
{
    return ptTmrRegister(ms, param1, param2, queueIndex, cb, mode, result);
}

int ptTmrKill(u32 timerId)
{
    if (!g_blTmrInited)
        return -1;
    lock();
    int rc = -1;
    // No wake-up is needed here: removing a timer can only make the earliest due time later.
    for (PtTmrNode **pp = &g_pstrTmrRegHead; *pp; pp = &(*pp)->next) {
        if ((*pp)->timerId == timerId) {
            PtTmrNode *n = *pp;
            *pp = n->next;
            ptTmrFreeTmrNode(n);
            rc = 0;
            break;
        }
    }
    unlock();
    return rc;
}

int ptTmrKillDrct(u32 timerId) { return ptTmrKill(timerId); }

int ptTmrKillReTx(i32 seq, u32 srcAddr, u32 release, PtTxPktRec **recOut)
{
    if (recOut)
        *recOut = nullptr;
    if (!g_blTmrInited)
        return -1;
    lock();
    int rc = -1;
    const i64 before = head_due();
    if (g_pstrTmrRegHead)
        rc = ptTmrDeleteNodeByMsgSeqNo(PT_RETX_KEY | ((u32)seq & 0xFFFF), srcAddr, release, recOut);
    wake_if_sooner(before);
    unlock();
    return rc;
}

int ptTmrKillReTxDrct(i32 seq, u32 srcAddr)
{
    PtTxPktRec *rec = nullptr;
    int rc = ptTmrKillReTx(seq, srcAddr, 1, &rec);
    // The record is removed only after the timer lock is released: the
    // store's removal takes the send lock, which comes first in lock order.
    if (rc == 0 && rec)
        ptPktTxRBufRemoveNodeByUITxRBuf(rec);
    return rc;
}

int ptTmrPrioReTx(i32 seq, u32 srcAddr)
{
    if (!g_blTmrInited)
        return -1;
    lock();
    int rc = -1;
    const i64 before = head_due();
    if (g_pstrTmrRegHead)
        rc = ptTmrPutNodeFrontByMsgSeqNo(PT_RETX_KEY | ((u32)seq & 0xFFFF), srcAddr);
    wake_if_sooner(before);
    unlock();
    return rc;
}

int ptTmrPrioReTxDrct(i32 seq, u32 srcAddr) { return ptTmrPrioReTx(seq & 0xFFFF, srcAddr); }

int ptTmrKillAllDrct()
{
    if (!g_blTmrInited)
        return -1;
    free_all_timers();
    return 0;
}

void ptTmrAppTimerProcess()
{
    if (!g_blTmrInited)
        return;
    lock();
    if (g_pstrTmrRegHead) {
        i64 now = ptTmrNowUs();
        // The clock is read once, so timers coming due later wait for the next call, though a
        // resend counted from an old due time may still fire in this one. The head is read afresh
        // each round because a callback may have changed the list.
        while (g_pstrTmrRegHead && g_pstrTmrRegHead->expUs <= now) {
            PtTmrNode copy = *g_pstrTmrRegHead;
            ptTmrProcessTmrEvt(&copy);
            // Looked up by id, not by pointer: the timer stayed registered during its callback,
            // where it may have been moved behind a new one or removed by an acknowledgement.
            ptTmrDeleteNodeByTmrID(copy.timerId, true);
        }
    }
    unlock();
}

i64 ptTmrNextDueUs()
{
    if (!g_blTmrInited)
        return -1;
    lock();
    const i64 due = g_pstrTmrRegHead ? g_pstrTmrRegHead->expUs : -1;
    unlock();
    return due;
}

// Chooses what happens to waiting packets beyond the limit: 0 nothing, 1 to 3 the marks -15, -14
// and -13. ptTmrInitialize sets it back to 0.
int ptTmrSetSPOpInfo(u32 type, u32 limit)
{
    if (type > 3)
        return -1;
    lock();
    g_uiTmrSPOpType = type;
    g_uiTmrSPOpParam = limit;
    unlock();
    return 0;
}

void ptTmrMSleep(u32 ms)
{
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    // nanosleep writes the time left into ts, so an interrupted sleep goes on with the rest
    // instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
