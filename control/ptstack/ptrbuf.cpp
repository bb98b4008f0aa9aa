// Retransmission store: send records of reliable packets, carved from one
// static ring in send order (fill and drain positions), from the heap when
// the ring is full. Registered records form one list per kind, in
// registration order.
#include "control/ptstack/ptstack.h"
#include "control/ptstack/ptlinks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Hands out space for a packet, links the finished record into a list and gives the space back on
// removal. Reserving moves fill forward; freeing moves drain over free records towards the oldest
// one in use, so a record freed out of order waits for those before it. Equal offsets mean an
// empty ring, and the space tests are strict to keep a full one from looking the same. One
// semaphore guards offsets, lists and count.
constexpr u32 PT_RING_END = PT_RING_BYTES - 1; // offset of the ring's last byte

// A margin behind the ring lets a record header be read at any offset of it.
namespace {
alignas(PtTxPktRec) u8 g_aulTxStcRBuf[PT_RING_BYTES + 64];
}

namespace {
PtRBufInfo g_strTxStcRBufInfo;
PtRBufInfo g_strTxDynRBufInfo;
}

const PtRBufInfo &ptPktTxStcRBuf() { return g_strTxStcRBufInfo; }
const PtRBufInfo &ptPktTxDynRBuf() { return g_strTxDynRBufInfo; }
const u8 *ptPktTxStcRBufBytes() { return g_aulTxStcRBuf; }
sem_t g_tRBufSema;

namespace {

u8 s_made;
u32 s_count;

void lock()
{
    while (sem_wait(&g_tRBufSema) != 0 && errno == EINTR) {
    }
}
void unlock() { sem_post(&g_tRBufSema); }

inline u16 rd16(const u8 *p) { return (u16)((p[0] << 8) | p[1]); }

inline PtTxPktRec *at(u32 off) { return (PtTxPktRec *)(g_aulTxStcRBuf + off); }

bool in_ring(const PtTxPktRec *r)
{
    const u8 *p = (const u8 *)r;
    return p >= g_aulTxStcRBuf && p < g_aulTxStcRBuf + PT_RING_BYTES;
}

// The list a record belongs on: the ring's or the heap's.
PtRBufInfo &list_of(const PtTxPktRec *r) { return in_ring(r) ? g_strTxStcRBufInfo : g_strTxDynRBufInfo; }

u32 rec_bytes(u32 payload) { return pt_rec_round(payload + PT_REC_FIXED); }

// Bytes of a record that carry data: header part, destination and packet.
u32 used_bytes(u32 payload) { return (u32)offsetof(PtTxPktRec, pkt) + PT_HDR_LEN + payload; }

void init_rec(PtTxPktRec *r, u32 size)
{
    r->state = PT_REC_FREE;
    r->size = (u16)size;
    r->retries = 0;
    r->step = 0;
    r->prev = r->next = nullptr;
}

void ptPktTxStcResetRBufInfoVar()
{
    g_strTxStcRBufInfo = {nullptr, nullptr, 0, 0};
}

void ptPktTxStcClearNodes()
{
    std::memset(g_aulTxStcRBuf, 0, sizeof g_aulTxStcRBuf);
    ptPktTxStcResetRBufInfoVar();
}

void ptPktTxDynResetRBufInfoVar() { g_strTxDynRBufInfo = {nullptr, nullptr, 0, 0}; }

void ptPktTxDynClearNodes()
{
    PtTxPktRec *r = g_strTxDynRBufInfo.head;
    while (r) {
        PtTxPktRec *n = r->next;
        std::free(r);
        r = n;
    }
    ptPktTxDynResetRBufInfoVar();
}

// Compares addresses and never reads through r, so a stale pointer may be asked about; a new
// record at the same address counts as found.
bool listed(const PtRBufInfo &l, const PtTxPktRec *r)
{
    for (const PtTxPktRec *p = l.head; p; p = p->next)
        if (p == r)
            return true;
    return false;
}

// Takes s bytes at fill, or returns false and the caller turns to the heap. With drain 5000 and
// fill 20000, 479 bytes are left: a record of 400 goes to offset 20000, but one of 608 wraps to
// offset 0 and fill becomes 608. The wrap needs drain above s, or fill would catch up with it.
bool ptPktTxStcGetAndAdvFillPtr(u32 s, u32 *out)
{
    PtRBufInfo &b = g_strTxStcRBufInfo;
    if (b.drain > b.fill) {
        if (b.drain - b.fill > s) {
            *out = b.fill;
            b.fill += s;
            return true;
        }
        return false;
    }
    if (PT_RING_END - b.fill > s) {
        *out = b.fill;
        b.fill += s;
        return true;
    }
    if (b.drain <= s)
        return false;
    // Zeros at the start of the unused tail tell the drain side that no record follows there;
    // tail_cleared looks for them.
    if (b.fill != PT_RING_END) {
        u32 n = PT_RING_END - b.fill < 16 ? PT_RING_END - b.fill : 16;
        std::memset(g_aulTxStcRBuf + b.fill, 0, n);
    }
    if (b.drain == b.fill)
        b.drain = 0;
    *out = 0;
    b.fill = s;
    return true;
}

bool tail_cleared(u32 off)
{
    u32 n = PT_RING_END - off < 16 ? PT_RING_END - off : 16;
    for (u32 i = 0; i < n; i++)
        if (g_aulTxStcRBuf[off + i])
            return false;
    return true;
}

void ptPktTxStcCheckAndAdvDrainPtr(const PtTxPktRec *freed)
{
    PtRBufInfo &b = g_strTxStcRBufInfo;
    for (;;) {
        PtTxPktRec *r = at(b.drain);
        if (r->state != PT_REC_FREE || b.drain == b.fill)
            return;
        u32 size = r->size;
        if (size < PT_REC_MIN || size > PT_REC_MAX)
            return;
        if (b.drain < b.fill && b.fill - b.drain >= size) {
            b.drain += size;
        } else if (b.drain > b.fill && PT_RING_END - b.drain > size) {
            b.drain += size;
            u32 left = PT_RING_END - b.drain;
            // Decides whether fill wrapped here. Fewer than PT_REC_MIN bytes hold no record; up to
            // PT_REC_MAX the zeroed tail tells; with more left any record would have fitted, so
            // drain stays.
            if (left <= PT_REC_MIN - 1 || (left < PT_REC_MAX + 1 && tail_cleared(b.drain)))
                b.drain = 0;
        } else {
            return;
        }
        // Goes no further than the record just freed: one that is only reserved also carries
        // PT_REC_FREE and may lie right behind it. Free records beyond are passed on a later call.
        if (r == freed)
            return;
    }
}

void append(PtRBufInfo &l, PtTxPktRec *r)
{
    r->next = nullptr;
    r->prev = l.tail;
    if (l.tail)
        l.tail->next = r;
    else
        l.head = r;
    l.tail = r;
}

void unlink(PtRBufInfo &l, PtTxPktRec *r)
{
    if (r->prev)
        r->prev->next = r->next;
    else
        l.head = r->next;
    if (r->next)
        r->next->prev = r->prev;
    else
        l.tail = r->prev;
    r->prev = r->next = nullptr;
}

PtTxPktRec *take_space(u32 size)
{
    u32 off;
    PtTxPktRec *r;
    if (ptPktTxStcGetAndAdvFillPtr(size, &off)) {
        r = at(off);
    } else {
        r = (PtTxPktRec *)std::calloc(1, size);
        if (!r)
            return nullptr;
    }
    init_rec(r, size);
    return r;
}

// Ignores null, free and unlisted records. The state is read before the list is searched, so the
// record's memory must still exist. The caller holds the semaphore.
void remove_locked(PtTxPktRec *r)
{
    if (!r || r->state == PT_REC_FREE)
        return;
    PtRBufInfo &l = list_of(r);
    if (!listed(l, r))
        return;
    unlink(l, r);
    s_count--;
    if (in_ring(r)) {
        r->state = PT_REC_FREE;
        ptPktTxStcCheckAndAdvDrainPtr(r);
    } else {
        std::free(r);
    }
}

} // namespace

int ptPktTxInitRBuf()
{
    if (!s_made) {
        if (sem_init(&g_tRBufSema, 0, 1) != 0)
            return -1;
        s_made = 1;
    }
    ptPktTxStcClearNodes();
    ptPktTxDynResetRBufInfoVar();
    s_count = 0;
    return 0;
}

int ptPktTxTermRBuf()
{
    if (!s_made)
        return 0;
    lock();
    ptPktTxStcResetRBufInfoVar();
    ptPktTxDynClearNodes();
    s_count = 0;
    unlock();
    sem_destroy(&g_tRBufSema);
    s_made = 0;
    return 0;
}

// The caller fills the packet outside the semaphore and must then register or cancel the record,
// which is on no list until then. Null comes back for a payload above 1024 bytes, before the store
// is set up, or when ring and heap are both out of space.
PtTxPktRec *ptPktTxRBufReserveSpace(u16 payloadLen)
{
    u32 size = rec_bytes(payloadLen);
    if (payloadLen > 1024 || size < PT_REC_MIN || size > PT_REC_MAX || !s_made)
        return nullptr;
    lock();
    PtTxPktRec *r = take_space(size);
    unlock();
    return r;
}

// For reserved records only: nothing is unlinked, so a registered one would stay on its list after
// its space is gone.
int ptPktTxRBufCancelReservedSpace(PtTxPktRec *rec)
{
    if (!rec)
        return -1;
    lock();
    if (in_ring(rec)) {
        rec->state = PT_REC_FREE;
        rec->prev = rec->next = nullptr;
        ptPktTxStcCheckAndAdvDrainPtr(rec);
    } else {
        std::free(rec);
    }
    unlock();
    return 0;
}

int ptPktTxRBufRegisterWithReservedSpace(PtTxPktRec *rec)
{
    if (!rec)
        return -1;
    lock();
    // The sequence number from the packet takes the place of PT_REC_FREE, so the header must be
    // written before registering.
    rec->state = rd16(rec->pkt + PT_HDR_SEQ);
    append(list_of(rec), rec);
    s_count++;
    unlock();
    return 0;
}

PtTxPktRec *ptPktTxRBufInsertNode(const PtTxPktRec *rec)
{
    if (!rec)
        return nullptr;
    lock();
    PtTxPktRec *copy = nullptr;
    if (listed(list_of(rec), rec)) {
        u32 payload = rd16(rec->pkt + PT_HDR_PAYLOAD_LEN);
        u32 size = rec_bytes(payload);
        if (payload <= 1024 && size <= PT_REC_MAX)
            copy = take_space(size);
        if (copy) {
            std::memcpy(copy, rec, used_bytes(payload));
            // The copy brought the source's size and links along; size is set to the new space and
            // append sets the links.
            copy->size = (u16)size;
            append(list_of(copy), copy);
            s_count++;
        }
    }
    unlock();
    return copy;
}

int ptPktTxRBufRemoveNode(PtTxPktRec *rec)
{
    if (!rec)
        return -1;
    lock();
    remove_locked(rec);
    unlock();
    return 0;
}

// Takes the send semaphore before the store's own. The caller must not hold it already: a
// semaphore knows no owner, and the wait would not end.
int ptPktTxRBufRemoveNodeByUITxRBuf(PtTxPktRec *rec)
{
    if (!rec)
        return -1;
    while (sem_wait(&pt_links().tx_sema) != 0 && errno == EINTR) {
    }
    int rc = ptPktTxRBufRemoveNode(rec);
    sem_post(&pt_links().tx_sema);
    return rc;
}

bool ptPktTxRBufIsLive(const PtTxPktRec *rec)
{
    if (!rec || !s_made)
        return false;
    lock();
    bool live = listed(list_of(rec), rec);
    unlock();
    return live;
}

u32 ptPktTxRBufCount()
{
    if (!s_made)
        return 0;
    lock();
    u32 n = s_count;
    unlock();
    return n;
}
