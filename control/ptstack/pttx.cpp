// Send path: the packet builder, the send thread serving PROT_TX, and the
// retransmission of reliable packets until acknowledged or given up.
#include "control/ptstack/ptnat.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/natcli.h"
#include "control/ptstack/ptstack.h"
#include "runtime/rawframe.h"
#include "runtime/threadname.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>

// Optional lookup of a hardware address by IP address: 1 means that it filled in the six bytes. It
// may stay null.
int (*g_pfnPtKestMacSearch)(const u32 *, u8 *);
// One record shared by all small unreliable packets. It is filled, sent and done with under a
// single hold of the send lock, so the next packet may overwrite it.
alignas(PtTxPktRec) u8 g_aulPktTxSmNoAkRRBuf[1080 + sizeof(PtTxPktRec)];
// Holds the message the send thread is working on; nothing else here uses it, so it needs no lock.
u8 g_aulPktTxMsgQRcvBuffer[1028];
static u8 g_blPktTxThreadActive;

// Termination values of a stack thread's own queue.
constexpr u32 PT_TERM_A = 0x8282DEAD;
constexpr u32 PT_TERM_B = 0x5454DEAD;

namespace {

u8 s_txSemaMade;
// Set only while there is a send thread to join, so that stopping twice or without a start does
// nothing.
bool s_txThreadMade;

inline u16 rd16(const u8 *p) { return (u16)((p[0] << 8) | p[1]); }

// Guards the record store, the shared small record and the sending of built packets. It does not
// nest, and it is taken before the timer lock, never while holding that one.
void tx_lock()
{
    while (sem_wait(&pt_links().tx_sema) != 0 && errno == EINTR) {
    }
}
void tx_unlock() { sem_post(&pt_links().tx_sema); }

// Room in the static record for unreliable packets.
constexpr u32 PT_SMALL_REC_MAX = 1075;

// Picks the memory by kind and size: reliable packets live in the store until acknowledged,
// unreliable ones with up to 1023 payload bytes (1023 + 52 = 1075) use the shared record, larger
// ones the heap. Each record must go back through the cancel or the finalize call with the same
// reliable flag.
PtTxPktRec *ptPktTxPreparePktBuf(u16 payloadLen, bool reliable)
{
    if (reliable)
        return ptPktTxRBufReserveSpace(payloadLen);
    u32 size = pt_rec_round(payloadLen + PT_REC_FIXED);
    PtTxPktRec *r;
    if (payloadLen + 52u <= PT_SMALL_REC_MAX && size <= sizeof g_aulPktTxSmNoAkRRBuf)
        r = (PtTxPktRec *)g_aulPktTxSmNoAkRRBuf;
    else if (size <= PT_REC_MAX)
        r = (PtTxPktRec *)std::calloc(1, size);
    else
        return nullptr;
    if (!r)
        return nullptr;
    // The shared record still holds the previous packet, so the management fields are set here for
    // both kinds of memory.
    r->state = PT_REC_FREE;
    r->size = (u16)size;
    r->retries = r->step = 0;
    r->prev = r->next = nullptr;
    return r;
}

// Gives up a record that was not sent; reserved space returns to the store, and the shared record
// needs nothing.
void ptPktTxCancelPktBuf(PtTxPktRec *r, bool reliable)
{
    if (reliable)
        ptPktTxRBufCancelReservedSpace(r);
    else if ((u8 *)r != g_aulPktTxSmNoAkRRBuf)
        std::free(r);
}

void ptPktTxFinalizePktBuf(PtTxPktRec *r, bool reliable)
{
    if (reliable)
        ptPktTxRBufRegisterWithReservedSpace(r);
    else if ((u8 *)r != g_aulPktTxSmNoAkRRBuf)
        std::free(r);
}

// Sends now unless the timer service lined the packet up behind one still
// pending to the same destination.
void ptPktTxRegTmrAndSendPkt(PtTxPktRec *r, bool reliable)
{
    if (!reliable) {
        ptPktTxSendPkt(&r->dest, r->pkt);
        return;
    }
    // Must be set before the timer is registered: the timer service adds one to retries when it
    // queues this packet behind another.
    r->retries = PT_RETX_RETRIES;
    r->step = PT_RETX_STEP;
    u32 code = 0;
    // The first timeout is twice PT_RETX_STEP. Later ones grow from the single step by
    // PT_RETX_STEP_INC each time.
    ptTmrRegister(r->step + PT_RETX_STEP, PT_RETX_KEY | rd16(r->pkt + PT_HDR_SEQ), (uintptr_t)r,
                  -1, ptPktTxReTxTmrCB, PT_TMR_MODE_RETX_FIRST, &code);
    // Code 2 means that the packet waits its turn and is first sent by its timer. If no timer
    // could be registered the code stays 0 and the packet still goes out once.
    if (code != 2)
        ptPktTxSendPkt(&r->dest, r->pkt);
}

// The message must match in sender, code, length and all three parameters, so that no ordinary
// command ends the thread.
bool is_term_msg(const u8 *m, u8 sender)
{
    u8 code = m[1];
    u32 a, b, c;
    u16 plen = rd16(m + 2);
    if (m[0] != sender || code != GenCmd || plen != 12)
        return false;
    ptMsgQReadParamType2(m, &a, &b, &c);
    return a == 0 && b == PT_TERM_A && c == PT_TERM_B;
}

// Header flags for a PROT_TX message, or -1 when the message is not sent.
// Message rules: the function code, the sub-message numbers (a bit each,
// all below 64) and the senders (a bit each; 0 for any) they hold for.
struct MsgRule {
    u8 code;
    u64 subs;
    u32 senders;
    int value;
};

// Builds the bit set of a rule: {10, 12} gives 0x1400. The 64-bit one is needed because
// sub-messages go beyond 31.
constexpr u64 subs_of(std::initializer_list<int> l)
{
    u64 m = 0;
    for (int x : l)
        m |= u64(1) << x;
    return m;
}
constexpr u32 APPS = 1u << APP_MAIN | 1u << APP_SUB1 | 1u << APP_SUB2 | 1u << APP_SUB3;
constexpr u32 MAIN = 1u << APP_MAIN;
constexpr u32 FROM_RX = 1u << PROT_RX;

// The first rule that holds for the message; fallback when none does.
int rule_of(const MsgRule *rules, size_t n, u8 code, u8 sender, u32 sub, int fallback)
{
    for (size_t i = 0; i < n; i++) {
        const MsgRule &r = rules[i];
        // The range tests stand before the shifts, since shifting by the full width or more is
        // undefined. The sender is tested as a bit in the same way, and 0 accepts any.
        if (r.code == code && sub < 64 && (r.subs >> sub & 1) &&
            (r.senders == 0 || (sender < 32 && (r.senders >> sender & 1))))
            return r.value;
    }
    return fallback;
}

// How the send thread treats a message: reliable, multicast, an ack or nak,
// an echo, a subscription control; -1 for one it does not send.
constexpr MsgRule k_tx_flags[] = {
    {GenCmd, subs_of({10, 12}), APPS, PT_FLAG_RELIABLE},
    {GenEvt, subs_of({19, 21}), APPS, PT_FLAG_RELIABLE},
    {GenEvt, subs_of({14, 16}), FROM_RX, PT_FLAG_ACK},
    {GenEvt, subs_of({15, 17}), FROM_RX, PT_FLAG_NAK},
    {GenReq, subs_of({23}), MAIN, PT_FLAG_ECHO_REQ},
    {GenReq, subs_of({24, 25, 33}), MAIN, PT_FLAG_SUBCTL | PT_FLAG_RELIABLE},
    {GenReq, subs_of({26, 34}), MAIN, PT_FLAG_SUBCTL | PT_FLAG_MULTICAST},
    {GenReq, subs_of({27, 29, 35, 37}), APPS, 0},
    {GenRep, subs_of({24, 25, 33}), MAIN, PT_FLAG_SUBCTL | PT_FLAG_RELIABLE},
    {GenRep, subs_of({26, 34}), MAIN, PT_FLAG_SUBCTL | PT_FLAG_MULTICAST},
    {GenRep, subs_of({27, 29, 35, 37}), APPS, 0},
    {GenRep, subs_of({31}), FROM_RX, PT_FLAG_ECHO_REP},
    {GenRep, subs_of({33}), FROM_RX, PT_FLAG_SUBCTL | PT_FLAG_RELIABLE},
    {GenRep, subs_of({34}), FROM_RX, PT_FLAG_SUBCTL | PT_FLAG_MULTICAST},
    {MPPPEvt, subs_of({1}), APPS, PT_FLAG_RELIABLE},
    {MPPPEvt, subs_of({3}), APPS, PT_FLAG_MULTICAST},
    {MPPPReq, subs_of({1}), APPS, 0},
    {MPPPReq, subs_of({3}), APPS, PT_FLAG_MULTICAST},
    {MPPPRep, subs_of({1}), APPS, 0},
    {MPPPRep, subs_of({3}), APPS, PT_FLAG_MULTICAST},
};

// A result of 0 is a valid one, a plain unreliable packet to one destination; only -1 means not
// sent. An acknowledgement event 14, for example, is accepted from PROT_RX but gives -1 from an
// application.
int tx_flags(u8 code, u8 sender, u32 sub)
{
    return rule_of(k_tx_flags, sizeof k_tx_flags / sizeof k_tx_flags[0], code, sender, sub, -1);
}

int open_queues(i32 *ids, u32 rcvOwner)
{
    for (int i = 0; i < PT_MSGQ_OWNERS; i++)
        ids[i] = -1;
    // The send thread has nothing else to wait for, so its queue is opened blocking; another
    // owner's is opened non-blocking.
    ids[rcvOwner] = ptMsgQOpen(rcvOwner, rcvOwner == PROT_TX ? PT_MSGQ_RCV : PT_MSGQ_RCV_NB, 1);
    const u32 others[3] = {rcvOwner == PROT_TX ? (u32)PROT_RX : (u32)PROT_TX, APP_MAIN, APP_SUB1};
    for (u32 o : others)
        ids[o] = ptMsgQOpen(o, PT_MSGQ_SND, 0);
    // Only the thread's own queue is essential. A queue for sending that did not open just leaves
    // its id at -1.
    return ids[rcvOwner] == -1 ? -1 : 0;
}

} // namespace

u16 ptPktTxGetNextSeqNoInc()
{
    pt_links().tx_seq++;
    // Sequence numbers run from 0 to 0xFFFE: after 0xFFFE comes 0, and 0xFFFF is skipped.
    if (pt_links().tx_seq == 0xFFFF)
        pt_links().tx_seq = 0;
    return pt_links().tx_seq;
}

u16 ptPktTxGetCurMsgSeqNo() { return pt_links().tx_seq; }

u8 ptPktTxGetHeaderSndrType(const u8 *message, u8 hdrFlags)
{
    if (!message)
        return 0x00;
    u8 s = message[0];
    return (s == APP_MAIN || s == PROT_TX || s == PROT_RX || s == PROT_TMR) ? PT_SNDR_BOARD : 0x00;
}

// The header's message type of the general messages (other than
// sub-messages 1 and 3).
constexpr MsgRule k_header_types[] = {
    {GenCmd, subs_of({10, 12}), 0, 0x31},
    {GenEvt, subs_of({14, 15, 16, 17}), 0, 0x12},
    {GenEvt, subs_of({19, 21}), 0, 0x32},
    {GenReq, subs_of({23, 24}), MAIN, 0x53},
    {GenReq, subs_of({25, 26}), MAIN | FROM_RX, 0x53},
    {GenReq, subs_of({27, 29}), 0, 0x33},
    {GenRep, subs_of({31, 32}), FROM_RX, 0x54},
    {GenRep, subs_of({33, 34}), MAIN | FROM_RX, 0x54},
    {GenRep, subs_of({35, 37}), 0, 0x34},
};

// The high four bits of the type are the message class, the low four its number within the class.
// Sub-messages 1 and 3 are worked out from the function code, so the code right after MPPPCmd
// gives 0x22; the others come from the table.
u8 ptPktTxGetHeaderMsgType(const u8 *message)
{
    if (!message)
        return 0;
    u32 sub = 0;
    ptMsgQReadParamSubMsg(message, &sub);
    u8 code = message[1], sender = message[0];
    if (sub == 1 || sub == 3) {
        if (code == MPPPCmd)
            return 0;
        if (code > MPPPCmd)
            return (u8)(0x20 | (code - MPPPCmd + 1));
        if (sender == PROT_TX || sender == PROT_RX)
            return (u8)(0x10 | (code + 1));
        return 0;
    }
    // Class 0 for the other general messages: never sent.
    const int fallback = code <= GenRep ? code + 1 : 0;
    return (u8)rule_of(k_header_types, sizeof k_header_types / sizeof k_header_types[0], code, sender, sub, fallback);
}

// The two payload bytes of an ack or nak are the sequence number it answers. They travel in the
// header, so the packet has no payload: the length becomes 0, and 1 tells the caller to fetch the
// number.
int ptPktTxAdjustAckNakMsgLen(const u8 *message, u16 *length)
{
    if (!message || !length)
        return 0;
    u32 sub = 0;
    ptMsgQReadParamSubMsg(message, &sub);
    if (sub >= 14 && sub <= 17 && *length == 2) {
        *length = 0;
        return 1;
    }
    return 0;
}

// Reads the destination from the message's address information, a row of fields with a type byte,
// a length byte and the value. The IPv4 address is required, port and hardware address are
// optional. Flags are only added, so the caller clears them first.
int ptPktTxSetDestAddr(PtTxDest *dest, const u8 *message, u8 hdrFlags, u32 dstFlags, int ackNak)
{
    const u8 *ai;
    u16 aiLen;
    if (!dest || ptMsgQGetParamType3(message, nullptr, &ai, &aiLen, nullptr, nullptr) != 0 || !ai)
        return -1;
    int i = ptPktTxGetIEFieldIndex(ai, aiLen, PT_AI_IPV4);
    if (i < 0 || ai[i + 1] != 4)
        return -1;
    std::memcpy(&dest->ipAddr, ai + i + 2, 4);
    int p = ptPktTxGetIEFieldIndex(ai, aiLen, PT_AI_PORT);
    if (p >= 0 && ai[p + 1] == 2)
        std::memcpy(&dest->port, ai + p + 2, 2);
    else
        dest->port = (hdrFlags & PT_FLAG_MULTICAST) ? PT_MC_PORT : PT_SIG_PORT;
    int m = ptPktTxGetIEFieldIndex(ai, aiLen, PT_AI_MAC);
    if (m >= 0 && ai[m + 1] == 6) {
        std::memcpy(dest->mac, ai + m + 2, 6);
        dest->flags |= PT_DST_RAW;
    } else if (g_pfnPtKestMacSearch && g_pfnPtKestMacSearch(&dest->ipAddr, dest->mac) == 1) {
        dest->flags |= PT_DST_RAW;
    }
    if (hdrFlags & PT_FLAG_MULTICAST)
        dest->flags |= PT_DST_MC;
    return 0;
}

int ptPktTxSendPkt(const PtTxDest *dest, const u8 *packet)
{
    if (!dest || !packet)
        return -1;
    sockaddr_in to = pt_sockaddr(dest->ipAddr, dest->port);
    // With a known hardware address the packet goes out as a frame of its own. Multicast takes the
    // ordinary socket even if an address was found.
    if ((dest->flags & PT_DST_RAW) && !(dest->flags & PT_DST_MC))
        return sendtomac(dest->socket, 0, packet, dest->pktLen, 0, &to, sizeof to, dest->mac);
    return (int)sendto(dest->socket, packet, dest->pktLen, 0, (const sockaddr *)&to, sizeof to);
}

int ptPktTxMakeAndSendPkt(const u8 *message, u8 hdrFlags, u32 dstFlags)
{
    u32 sub;
    const u8 *payload;
    u16 plen;
    if (!message || ptMsgQGetParamType3(message, &sub, nullptr, nullptr, &payload, &plen) != 0)
        return -1;
    u16 refSeq = PT_NO_REF_SEQ;
    // Done before the record is reserved, because the shortened length decides its size. The
    // payload pointer still leads to the two bytes.
    if (ptPktTxAdjustAckNakMsgLen(message, &plen))
        std::memcpy(&refSeq, payload, 2);
    bool reliable = (hdrFlags & PT_FLAG_RELIABLE) != 0;

    // Held until the record is finalized. The timer is registered before the store takes the
    // record in, and a timer that fires in between waits in its callback for this lock.
    tx_lock();
    PtTxPktRec *r = ptPktTxPreparePktBuf(plen, reliable);
    if (!r) {
        tx_unlock();
        return -1;
    }
    r->dest.pktLen = (u16)(plen + PT_HDR_LEN);
    r->dest.flags = 0;
    u8 type = ptPktTxGetHeaderMsgType(message);
    // The length test protects the read of payload[5], as a short payload has no such byte.
    if ((type >> 4) == PT_CLS_PPPP ||
        ((type >> 4) == PT_CLS_MPPP && plen > 5 && payload[5] == 2 &&
         pt_kest_version() >= 18))
        hdrFlags |= PT_FLAG_SHORT_MAC;
    r->dest.socket = (dstFlags & PT_DSTF_MCSOCK) ? pt_links().tx_mc_socket : pt_links().tx_socket;
    if (ptPktTxSetDestAddr(&r->dest, message, hdrFlags, dstFlags, plen == 0) != 0 ||
        ptPktTxSetPktHeader(r, message, hdrFlags, refSeq) != 0) {
        ptPktTxCancelPktBuf(r, reliable);
        tx_unlock();
        return -1;
    }
    if (plen)
        std::memcpy(r->pkt + PT_HDR_LEN, payload, plen);
    // Header and payload must be complete before the checksum, and the authenticator is put in
    // last. Resends use these finished bytes unchanged.
    ptPktTxSetChecksum(r->pkt);
    ptPktTxSetMAC(r->pkt, dstFlags);
    ptPktTxRegTmrAndSendPkt(r, reliable);
    ptPktTxFinalizePktBuf(r, reliable);
    tx_unlock();
    return 0;
}

// Runs on the thread that serves the timers each time a resend timer expires. With 3 retries left
// and no mark, three expiries each send the packet, and the fourth gives it up.
u32 ptPktTxReTxTmrCB(u32 timerId, u32 param1, uintptr_t record)
{
    PtTxPktRec *r = (PtTxPktRec *)record;
    if (!r)
        return (u32)-1;
    tx_lock();
    // A record the store no longer holds (emptied or already removed) is
    // not touched: its memory may be gone.
    if (!ptPktTxRBufIsLive(r) || r->state != (u16)param1) {
        tx_unlock();
        return 0;
    }
    i32 special = (i32)timerId;
    // Mark -15 clears the count, so nothing is sent. For -14 the count stays, and the send below
    // is the last.
    if (special == -15 || special == -14)
        r->retries = special == -14 ? r->retries : 0;
    if (r->retries != 0) {
        ptPktTxSendPkt(&r->dest, r->pkt);
        if (special == -14) {
            r->retries = 0;
        } else {
            // The next round gets a record of its own, since r is removed at the end. If the store
            // has no room, this was the last resend.
            PtTxPktRec *c = ptPktTxRBufInsertNode(r);
            if (c) {
                c->retries = special == -13 ? 0 : (u16)(c->retries - 1);
                c->step = (u16)(c->step + PT_RETX_STEP_INC);
                // Registering again keeps the other packets to this destination waiting behind
                // this one.
                ptTmrRegister(c->step, param1, (uintptr_t)c, -1, ptPktTxReTxTmrCB,
                              PT_TMR_MODE_RETX_AGAIN, nullptr);
            }
        }
    } else if (special != -15 && special != -14) {
        if (r->size < PT_REC_MIN || r->size > PT_REC_MAX || r->step < 150 || r->step > 300) {
            tx_unlock();
            return 0;
        }
        // A binding request given up fails the NAT client's test.
        if (ptPktCmnCheckSTUNEnabled() && ptPktTxIsSTUNBindReq(r->pkt))
            ptPktTxSTUNBindReqGivenUp();
    }
    // Reached after a resend as well as after giving up; in the first case the new record carries
    // the packet on.
    ptPktTxRBufRemoveNode(r);
    tx_unlock();
    return 0;
}

int ptPktTxSendDummyMultiCastPkt(int socket)
{
    sockaddr_in to = pt_sockaddr(PT_MC_GROUP, PT_MC_PORT);
    return (int)sendto(socket, "init_mc", 7, 0, (const sockaddr *)&to, sizeof to);
}

int ptPktTxSendDummyLoopBackPkt(int socket)
{
    sockaddr_in to = pt_sockaddr(INADDR_LOOPBACK, PT_SIG_PORT);
    return (int)sendto(socket, "init_lb", 7, 0, (const sockaddr *)&to, sizeof to);
}

// Handles one message and returns 1 only for the termination message, which ends the thread's
// loop; a malformed or unwanted message is dropped with 0.
int ptPktTxMsgQProcess()
{
    u8 *m = g_aulPktTxMsgQRcvBuffer;
    // The thread sleeps until a message comes: whoever queues one wakes it,
    // the termination message included.
    int n = ptMsgQReceiveWait(pt_links().tx_queues[PROT_TX], m, PT_MSGQ_MAX_LEN);
    if (n < 1) {
        ptTmrMSleep(2);   // the queue is gone: the stack is being stopped
        return 0;
    }
    // The received size must be exactly the header plus the parameter length it states, so that
    // the readers below stay inside the message.
    if (n < (int)PT_MSGQ_HDR_LEN || (u32)n != PT_MSGQ_HDR_LEN + rd16(m + 2))
        return 0;
    if (is_term_msg(m, PROT_TX))
        return 1;
    u32 sub = 0;
    // The sub-message number needs eight bytes; the shorter message is dropped before it is read.
    if (n < 8)
        return 0;
    ptMsgQReadParamSubMsg(m, &sub);
    int flags = tx_flags(m[1], m[0], sub);
    if (flags >= 0)
        ptPktTxMakeAndSendPkt(m, (u8)flags, 0);
    return 0;
}

void *ptPktTxThread(void *)
{
    setthreadname("ptPktTxThread");
    pt_flag_set(&g_blPktTxThreadActive, 1);
    while (ptPktTxMsgQProcess() == 0) {
    }
    pt_flag_set(&g_blPktTxThreadActive, 0);
    delthreadname(0);
    return nullptr;
}

int ptPktTxInitPPrcVar()
{
    if (!s_txSemaMade) {
        if (sem_init(&pt_links().tx_sema, 0, 1) != 0)
            return -1;
        s_txSemaMade = 1;
    }
    stun_clear_timer();
    return 0;
}

int ptPktTxTermPPrcVar()
{
    // The post lets a thread still waiting for the lock go on before the semaphore is destroyed.
    if (s_txSemaMade) {
        sem_post(&pt_links().tx_sema);
        sem_destroy(&pt_links().tx_sema);
        s_txSemaMade = 0;
    }
    return 0;
}

int ptPktTxInitialize(void *arg)
{
    pt_flag_set(&g_blPktTxThreadActive, 0);
    // The receive side has handed over its sockets already (its thread may
    // be answering with them).
    if (pt_links().tx_socket != pt_links().rx_socket)
        pt_links().tx_socket = pt_links().rx_socket;
    if (pt_links().tx_mc_socket != pt_links().rx_mc_socket)
        pt_links().tx_mc_socket = pt_links().rx_mc_socket;
    // The sockets come from the receive side, which must have been initialized first; without one
    // no queue is opened and no thread started.
    if (pt_links().tx_socket < 0)
        return -1;
    if (open_queues(pt_links().tx_queues, PROT_TX) != 0)
        return -1;
    int rc = pt_start_thread(&pt_links().tx_thread, "ptPktTxThread", ptPktTxThread, arg, &g_blPktTxThreadActive);
    s_txThreadMade = rc == 0;
    return rc;
}

void ptPktTxStopThread()
{
    if (!s_txThreadMade)
        return;
    ptPktTxSendTermThread();
    // If the join fails the mark stays set, so that a later call tries again.
    if (pt_join_thread(pt_links().tx_thread, &g_blPktTxThreadActive))
        s_txThreadMade = false;
}

int ptPktTxSendTermThread()
{
    return ptMsgQSendType2Msg(pt_links().tx_queues[PROT_TX], PROT_TX, GenCmd, 0, PT_TERM_A, PT_TERM_B);
}

int ptPktTxTerminate()
{
    // The thread must end first, since it uses the queues, the socket and the lock taken down
    // below.
    ptPktTxStopThread();
    for (auto &q : pt_links().tx_queues)
        q = -1;
    if (pt_links().tx_socket >= 0) {
        close(pt_links().tx_socket);
        // Both directions may share one descriptor; forgetting it here keeps the receive side from
        // closing or using a number that the system may have given out again.
        if (pt_links().rx_socket == pt_links().tx_socket)
            pt_links().rx_socket = -1;
        pt_links().tx_socket = -1;
    }
    ptPktTxTermPPrcVar();
    ptPktTxTermRBuf();
    return 0;
}

// Sets the type-of-service byte on whichever of the two sockets are open, for what they send from
// then on. A refusal by the system is not reported.
int ptPktTxSetIPToSValue(u8 tos)
{
    int v = tos;
    if (pt_links().tx_socket >= 0)
        setsockopt(pt_links().tx_socket, IPPROTO_IP, IP_TOS, &v, sizeof v);
    if (pt_links().tx_mc_socket >= 0)
        setsockopt(pt_links().tx_mc_socket, IPPROTO_IP, IP_TOS, &v, sizeof v);
    return 0;
}

int ptPktTxSetIPToSValueAll(u32 value) { return ptPktTxSetIPToSValue((u8)value); }

u16 ptPktTxGetSigPort() { return pt_sock_port(pt_links().tx_socket); }
