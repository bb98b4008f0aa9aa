// Duplicate check of received reliable packets: per sender (address and
// port) the latest reliable packet is remembered for 3 s. Receive thread only.
#include "control/ptstack/ptstack.h"

#include <cstdlib>
#include <cstring>

// Tells a resent reliable packet from a new one by remembering sender, sequence number and
// checksum. Senders are spread over two chains whose heads lie in the table itself; further nodes
// come from a small pool, then from the heap. ptPktRxCheckDupMsg() walks the sender's chain, drops
// outdated nodes on the way and records the packet, while ptPktRxForgetDupMsg() empties a record
// again. Nothing here locks, so all calls must stay on one thread.
struct PtDChkNode {
    u32 srcAddr; // network order; 0 marks an empty node
    u16 srcPort; // network order
    u16 seq;
    u16 checksum;
    i64 timeUs;  // monotonic time of receipt
    PtDChkNode *next;
    u8 fromPool;
};

constexpr int PT_DCHK_BUCKETS = 2;
constexpr int PT_DCHK_POOL = 3;
// Compared with whole milliseconds by "greater than", so a record expires at 3000 ms.
constexpr i64 PT_DCHK_WINDOW_MS = 2999;

PtDChkNode g_astrDChkHashTab[PT_DCHK_BUCKETS];
PtDChkNode g_astrDChkStcPool[PT_DCHK_POOL];
PtDChkNode *g_pstrDChkStcFreeList;
i16 g_ssDChkExpCheckInterval;
i16 g_ssDChkExpCheckIdx;

namespace {

PtDChkNode *get_node()
{
    PtDChkNode *n = g_pstrDChkStcFreeList;
    if (n) {
        g_pstrDChkStcFreeList = n->next;
        std::memset(n, 0, sizeof *n);
        // Set again after the memset, since free_node() uses it to choose between pool and heap.
        n->fromPool = 1;
        return n;
    }
    return (PtDChkNode *)std::calloc(1, sizeof(PtDChkNode));
}

void free_node(PtDChkNode *n)
{
    if (n->fromPool) {
        n->next = g_pstrDChkStcFreeList;
        g_pstrDChkStcFreeList = n;
    } else {
        std::free(n);
    }
}

bool expired(const PtDChkNode *n, i64 now) { return (now - n->timeUs) / 1000 > PT_DCHK_WINDOW_MS; }

// Leaves next and fromPool alone, so the node stays linked and can still be freed correctly.
void clear(PtDChkNode *n)
{
    n->srcAddr = 0;
    n->srcPort = 0;
    n->seq = 0;
    n->checksum = 0;
    n->timeUs = 0;
}

// Whether a node gives way to the new packet; marks a duplicate.
bool gives_way(PtDChkNode *n, u32 addr, u16 port, u16 seq, u16 cs, i64 now, bool *dup)
{
    if (n->srcAddr == 0 || expired(n, now))
        return true;
    // A sender's old record yields even to a different packet, as only the latest is kept: after 7
    // and then 8, another 7 counts as new.
    if (n->srcAddr == addr && n->srcPort == port) {
        if (n->seq == seq && n->checksum == cs)
            *dup = true;
        return true;
    }
    return false;
}

void ptPktRxDChkSupCleaningProc(int bucket, i64 now)
{
    // Five calls pass and the sixth sweeps, taking the two buckets in turn.
    if (g_ssDChkExpCheckInterval++ < 5)
        return;
    g_ssDChkExpCheckInterval = 0;
    g_ssDChkExpCheckIdx = (i16)(g_ssDChkExpCheckIdx ? 0 : 1);
    // The caller walks this bucket itself right afterwards.
    if (g_ssDChkExpCheckIdx == bucket)
        return;
    PtDChkNode *head = &g_astrDChkHashTab[g_ssDChkExpCheckIdx];
    for (PtDChkNode **pp = &head->next; *pp;) {
        PtDChkNode *n = *pp;
        if (n->srcAddr == 0 || expired(n, now)) {
            *pp = n->next;
            free_node(n);
        } else {
            pp = &n->next;
        }
    }
}

} // namespace

int ptPktRxInitDChk()
{
    for (auto &h : g_astrDChkHashTab) {
        PtDChkNode *n = h.next;
        while (n) {
            PtDChkNode *next = n->next;
            // Pool nodes are not heap memory; the loop below puts them back on the free list.
            if (!n->fromPool)
                std::free(n);
            n = next;
        }
        std::memset(&h, 0, sizeof h);
    }
    g_pstrDChkStcFreeList = nullptr;
    for (int i = PT_DCHK_POOL; i-- > 0;) {
        std::memset(&g_astrDChkStcPool[i], 0, sizeof g_astrDChkStcPool[i]);
        g_astrDChkStcPool[i].fromPool = 1;
        g_astrDChkStcPool[i].next = g_pstrDChkStcFreeList;
        g_pstrDChkStcFreeList = &g_astrDChkStcPool[i];
    }
    g_ssDChkExpCheckInterval = 0;
    g_ssDChkExpCheckIdx = 0;
    return 0;
}

int ptPktRxTermDChk() { return 0; }

int ptPktRxCheckDupMsg(u32 srcAddr, u16 srcPort, u16 seq, u16 checksum)
{
    const u8 *o = (const u8 *)&srcAddr;
    int bucket = (o[0] + o[1] + o[2] + o[3]) % PT_DCHK_BUCKETS;
    i64 now = ptTmrNowUs();
    ptPktRxDChkSupCleaningProc(bucket, now);

    bool dup = false;
    PtDChkNode *head = &g_astrDChkHashTab[bucket];
    PtDChkNode *chosen = nullptr;
    if (gives_way(head, srcAddr, srcPort, seq, checksum, now, &dup)) {
        clear(head);
        chosen = head;
    } else {
        chosen = get_node();
    }
    PtDChkNode **pp = &head->next;
    // Runs even when the head was taken, because the sender's earlier record may sit further down.
    // It ends with pp at the last link, where a new node is appended.
    while (*pp) {
        PtDChkNode *n = *pp;
        if (gives_way(n, srcAddr, srcPort, seq, checksum, now, &dup)) {
            *pp = n->next;
            free_node(n);
        } else {
            pp = &n->next;
        }
    }
    if (!chosen)
        return 0; // no node: counts as new and is not remembered
    if (chosen != head) {
        chosen->next = nullptr;
        *pp = chosen;
    }
    chosen->srcAddr = srcAddr;
    chosen->srcPort = srcPort;
    chosen->seq = seq;
    chosen->checksum = checksum;
    chosen->timeUs = now;
    return dup ? 1 : 0;
}

int ptPktRxForgetDupMsg(u32 srcAddr, u16 srcPort, u16 seq, u16 checksum)
{
    const u8 *o = (const u8 *)&srcAddr;
    PtDChkNode *head = &g_astrDChkHashTab[(o[0] + o[1] + o[2] + o[3]) % PT_DCHK_BUCKETS];
    for (PtDChkNode *n = head; n; n = n->next) {
        if (n->srcAddr == srcAddr && n->srcPort == srcPort && n->seq == seq && n->checksum == checksum) {
            // An empty node gives way to the next packet and is swept.
            clear(n);
            return 1;
        }
    }
    return 0;
}
