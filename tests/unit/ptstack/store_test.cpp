// Retransmission store and duplicate check.
#include "board/clock.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/ptstack.h"
#include "tests/unit/ptstack/clock_shim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, sem_init(&pt_links().tx_sema, 0, 1));
        ASSERT_EQ(0, ptPktTxInitRBuf());
    }
    void TearDown() override
    {
        ptPktTxTermRBuf();
        sem_destroy(&pt_links().tx_sema);
    }
    static bool in_ring(const PtTxPktRec *r)
    {
        return (const u8 *)r >= ptPktTxStcRBufBytes() && (const u8 *)r < ptPktTxStcRBufBytes() + PT_RING_BYTES;
    }
    // Reserves and registers a record for a packet of that payload and sequence.
    static PtTxPktRec *add(u16 payload, u16 seq)
    {
        PtTxPktRec *r = ptPktTxRBufReserveSpace(payload);
        if (!r)
            return nullptr;
        r->pkt[PT_HDR_PAYLOAD_LEN] = (u8)(payload >> 8);
        r->pkt[PT_HDR_PAYLOAD_LEN + 1] = (u8)payload;
        r->pkt[PT_HDR_SEQ] = (u8)(seq >> 8);
        r->pkt[PT_HDR_SEQ + 1] = (u8)seq;
        r->step = PT_RETX_STEP;
        r->dest.pktLen = (u16)(payload + PT_HDR_LEN);
        std::memset(r->pkt + PT_HDR_LEN, 0x5A, payload);
        EXPECT_EQ(0, ptPktTxRBufRegisterWithReservedSpace(r));
        return r;
    }
};

TEST_F(Store, RecordSizes)
{
    EXPECT_EQ(nullptr, ptPktTxRBufReserveSpace(1025));
    PtTxPktRec *r = ptPktTxRBufReserveSpace(1);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(pt_rec_round(1 + PT_REC_FIXED), r->size);
    EXPECT_EQ(PT_REC_FREE, r->state);
    EXPECT_EQ(0, ptPktTxRBufCancelReservedSpace(r));
    ASSERT_NE(nullptr, ptPktTxRBufReserveSpace(1024));
    // On the board (4-byte pointers) the fixed part is 52 bytes: payload 1
    // takes 56 and payload 1024 takes 1076.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(56u, pt_rec_round(1 + PT_REC_FIXED));
        EXPECT_EQ(1076u, PT_REC_MAX);
    }
}

TEST_F(Store, RegisteredInOrderAndRemovedFromAnyPlace)
{
    PtTxPktRec *a = add(10, 1), *b = add(10, 2), *c = add(10, 3);
    EXPECT_EQ(3u, ptPktTxRBufCount());
    EXPECT_EQ(a, ptPktTxStcRBuf().head);
    EXPECT_EQ(c, ptPktTxStcRBuf().tail);
    EXPECT_EQ(2, b->state);
    u32 drain = ptPktTxStcRBuf().drain;
    ptPktTxRBufRemoveNode(b); // the middle: freed, not yet reclaimed
    EXPECT_EQ(PT_REC_FREE, b->state);
    EXPECT_EQ(drain, ptPktTxStcRBuf().drain);
    EXPECT_EQ(a->next, c);
    EXPECT_FALSE(ptPktTxRBufIsLive(b));
    ptPktTxRBufRemoveNode(b); // twice changes nothing
    ptPktTxRBufRemoveNode(a); // a reclaimed; b waits for the next advance
    EXPECT_EQ(drain + a->size, ptPktTxStcRBuf().drain);
    ptPktTxRBufRemoveNodeByUITxRBuf(c);
    EXPECT_EQ(ptPktTxStcRBuf().fill, ptPktTxStcRBuf().drain);
    EXPECT_EQ(0u, ptPktTxRBufCount());
    EXPECT_EQ(nullptr, ptPktTxStcRBuf().head);
}

TEST_F(Store, CopyOnResendKeepsThePacket)
{
    PtTxPktRec *a = add(100, 77);
    a->retries = 3;
    PtTxPktRec *c = ptPktTxRBufInsertNode(a);
    ASSERT_NE(nullptr, c);
    EXPECT_NE(a, c);
    EXPECT_EQ(77, c->state);
    EXPECT_EQ(3, c->retries);
    EXPECT_EQ(0, std::memcmp(a->pkt, c->pkt, PT_HDR_LEN + 100));
    ptPktTxRBufRemoveNode(a);
    EXPECT_TRUE(ptPktTxRBufIsLive(c));
    EXPECT_EQ(nullptr, ptPktTxRBufInsertNode(a)); // a record no longer held is not copied
}

TEST_F(Store, RingWrapsAndFullRingUsesTheHeap)
{
    // Fill the ring with the largest records, then free the oldest few.
    std::vector<PtTxPktRec *> recs;
    for (u16 s = 1;; s++) {
        PtTxPktRec *r = add(1000, s);
        ASSERT_NE(nullptr, r);
        if (!in_ring(r)) {
            // The ring is full: this one came from the heap and is freed on removal.
            EXPECT_EQ(ptPktTxDynRBuf().head, r);
            ptPktTxRBufRemoveNode(r);
            EXPECT_EQ(nullptr, ptPktTxDynRBuf().head);
            break;
        }
        recs.push_back(r);
    }
    ASSERT_GE(recs.size(), 18u);
    u32 fillBefore = ptPktTxStcRBuf().fill;
    ptPktTxRBufRemoveNode(recs[0]);
    ptPktTxRBufRemoveNode(recs[1]);
    // The next record does not fit before the end: it goes to the start and
    // the skipped tail is cleared.
    PtTxPktRec *w = add(1000, 500);
    ASSERT_TRUE(in_ring(w));
    EXPECT_EQ(ptPktTxStcRBufBytes(), (u8 *)w);
    for (u32 i = 0; i < 16 && fillBefore + i < PT_RING_BYTES - 1; i++)
        EXPECT_EQ(0, ptPktTxStcRBufBytes()[fillBefore + i]);
    // Freeing the rest walks the drain over the cleared tail to the start.
    for (size_t i = 2; i < recs.size(); i++)
        ptPktTxRBufRemoveNode(recs[i]);
    EXPECT_EQ(0u, ptPktTxStcRBuf().drain);
    ptPktTxRBufRemoveNode(w);
    EXPECT_EQ(ptPktTxStcRBuf().fill, ptPktTxStcRBuf().drain);
    EXPECT_EQ(0u, ptPktTxRBufCount());
}

class Dup : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench_clock_virtual();
        ptPktRxInitDChk();
    }
    static void wait_ms(long ms) { bench_clock_advance_us(ms * 1000); }
};

TEST_F(Dup, LatestReliablePacketPerSenderForThreeSeconds)
{
    const u32 A = 0x0100007F, B = 0x0200007F; // network order
    EXPECT_EQ(0, ptPktRxCheckDupMsg(A, 0x1234, 7, 0xAAAA));
    EXPECT_EQ(1, ptPktRxCheckDupMsg(A, 0x1234, 7, 0xAAAA));
    wait_ms(2990);
    EXPECT_EQ(1, ptPktRxCheckDupMsg(A, 0x1234, 7, 0xAAAA)); // each repeat renews the time
    wait_ms(3000);
    EXPECT_EQ(0, ptPktRxCheckDupMsg(A, 0x1234, 7, 0xAAAA));
    // Same number, other checksum: a new packet.
    EXPECT_EQ(0, ptPktRxCheckDupMsg(A, 0x1234, 7, 0xBBBB));
    // Another port of the same address is another sender.
    EXPECT_EQ(0, ptPktRxCheckDupMsg(A, 0x9999, 7, 0xBBBB));
    EXPECT_EQ(1, ptPktRxCheckDupMsg(A, 0x1234, 7, 0xBBBB));
    // A, B, A: B replaced A.
    EXPECT_EQ(0, ptPktRxCheckDupMsg(B, 1, 1, 1));
    EXPECT_EQ(0, ptPktRxCheckDupMsg(B, 1, 2, 2));
    EXPECT_EQ(0, ptPktRxCheckDupMsg(B, 1, 1, 1));
}

TEST_F(Dup, ManySendersBeyondThePool)
{
    // Ten live senders (two bucket heads, three pool nodes, the rest from
    // the heap), each recognised on its repeat; the sweep frees them later.
    for (int round = 0; round < 2; round++)
        for (u32 i = 1; i <= 10; i++)
            EXPECT_EQ(round, ptPktRxCheckDupMsg(0x0000000A | i << 24, 5588, (u16)i, (u16)(i * 3)))
                << "sender " << i;
    wait_ms(4000);
    for (u32 i = 1; i <= 12; i++)
        EXPECT_EQ(0, ptPktRxCheckDupMsg(0x0000000B | i << 24, 5588, 1, 1));
    ptPktRxInitDChk(); // frees the heap nodes
}

} // namespace
