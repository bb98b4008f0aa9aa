// Protocol timers, run on virtual time: order, ids, pool and heap nodes,
// the retransmission modes, kill and priority of a retransmission.
#include "board/clock.h"
#include "control/ptstack/ptstack.h"
#include "tests/unit/ptstack/clock_shim.h"
#include "tests/unit/ptstack/stack_queues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Runs the protocol timers on a virtual clock, so an expiry can be checked to the millisecond
// without sleeping. A test registers timers, mostly through plain and retx, moves time with
// advance_ms and then compares g_fired, which record_cb fills while ptTmrAppTimerProcess polls.
// The retransmission tests also hand in packet records, whose destination address decides which
// timers wait behind each other. The queues are brought up before the timers and taken down after
// them.
std::vector<u32> g_fired; // param1 of each fired timer, in order

u32 record_cb(u32, u32 p1, uintptr_t) { g_fired.push_back(p1); return 0; }

class Timers : public ::testing::Test {
protected:
    void SetUp() override
    {
        remove_stack_queues();
        bench_clock_virtual();
        // The list is a global shared by the tests, so entries left by an earlier one would spoil
        // the exact comparisons.
        g_fired.clear();
        ASSERT_EQ(0, ptMsgQInitialize());
        ASSERT_EQ(0, ptTmrInitialize());
    }
    void TearDown() override
    {
        ptTmrTerminate();
        ptMsgQTerminate();
        // The offset lives outside the fixture, and WallClockSetsMoveNoTimer ends with it two
        // hours ahead, so it is put back here for the next test.
        g_testWallOffsetUs = 0;
    }
    // Moves the virtual clock and polls like the receive thread.
    void advance_ms(long ms)
    {
        // The clock moves before the poll, so a timer due exactly at the new time fires in this
        // same call. With 0 ms this is a bare poll, which shows timers made due without time
        // passing.
        bench_clock_advance_us(ms * 1000);
        ptTmrAppTimerProcess();
    }
    u32 plain(u32 ms, u32 p1) { return ptTmrRegister(ms, p1, 0, -1, record_cb, 0, nullptr); }
    u32 retx(u32 ms, PtTxPktRec *r, u16 seq, i32 mode, u32 *code)
    {
        // The sequence number is ORed into the key, so g_fired shows PT_RETX_KEY | seq. The record
        // goes in as a bare pointer and must outlive the timer.
        return ptTmrRegister(ms, PT_RETX_KEY | seq, (uintptr_t)r, -1, record_cb, mode, code);
    }
    static PtTxPktRec rec_to(u32 ip, u16 retries = PT_RETX_RETRIES)
    {
        PtTxPktRec r;
        // Clears the whole record first, so the timer code never reads an indeterminate field from
        // it.
        std::memset(&r, 0, sizeof r);
        r.dest.ipAddr = ip;
        r.retries = retries;
        return r;
    }
};

TEST_F(Timers, FireInExpiryOrderThenRegistrationOrder)
{
    plain(300, 1);
    plain(300, 2);
    plain(100, 3);
    advance_ms(99);
    EXPECT_TRUE(g_fired.empty());
    advance_ms(1);
    EXPECT_EQ((std::vector<u32>{3}), g_fired);
    // 100 + 199 = 299 ms, one short of the two equal timers. The next millisecond fires both in
    // one poll, in the order they were registered.
    advance_ms(199);
    EXPECT_EQ(1u, g_fired.size());
    advance_ms(1);
    EXPECT_EQ((std::vector<u32>{3, 1, 2}), g_fired);
    EXPECT_EQ(nullptr, ptTmrFirst());
}

TEST_F(Timers, RegistrationRefusals)
{
    // Starts at a value no refusal is expected to give, so the 0 checked below must have been
    // written by the call.
    u32 code = 77;
    // Neither an owner queue (-1) nor a callback: an expiry would have nowhere to go, so the
    // registration is refused.
    EXPECT_EQ(PT_TMR_INVALID_ID, ptTmrRegister(10, 1, 0, -1, nullptr, 0, &code));
    EXPECT_EQ(0u, code);
    // An owner whose handle is not open counts as no queue.
    EXPECT_EQ(PT_TMR_INVALID_ID, ptTmrRegister(10, 1, 0, PROT_TMR, nullptr, 0, &code));
    // The callback is valid here, so it is mode 3 alone that is refused.
    EXPECT_EQ(PT_TMR_INVALID_ID, ptTmrRegister(10, 1, 0, -1, record_cb, 3, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(nullptr, ptTmrFirst());
    EXPECT_EQ(-1, ptTmrKill(12345));
}

TEST_F(Timers, PoolThenHeapNodes)
{
    // One timer more than the pool holds, which forces exactly one node onto the heap. Firing all
    // of them must bring that count back to 0.
    for (u32 i = 0; i < PT_TMR_POOL + 1; i++)
        ASSERT_NE(PT_TMR_INVALID_ID, plain(50, i));
    EXPECT_EQ(1u, ptTmrDynNodeCount());
    advance_ms(50);
    EXPECT_EQ(PT_TMR_POOL + 1, g_fired.size());
    EXPECT_EQ(0u, ptTmrDynNodeCount());
    // The pool is whole again: 60 more need no heap.
    for (u32 i = 0; i < PT_TMR_POOL; i++)
        plain(50, i);
    EXPECT_EQ(0u, ptTmrDynNodeCount());
}

TEST_F(Timers, IdsSkipTheFailureValue)
{
    ptTmrSetNextId(0xFFFFFEFE);
    // The counter steps before the id is handed out: 0xFFFFFEFE gives 0xFFFFFEFF, and the next id
    // restarts at 0 instead of 0xFFFFFF00. An id of 0 is therefore valid and must not be read as a
    // failure.
    EXPECT_EQ(0xFFFFFEFFu, plain(10, 0));
    EXPECT_EQ(0u, plain(10, 0));
    EXPECT_EQ(1u, plain(10, 0));
}

TEST_F(Timers, QueueExpiryCarriesIdAndParameters)
{
    // The queue has to be open before the timer is registered, since an owner without an open
    // handle is refused.
    i32 rx = ptMsgQOpen(PROT_RX, PT_MSGQ_RCV_NB, 1);
    ASSERT_GE(rx, 0);
    u32 id = ptTmrRegister(20, 0xABCD0001, 0x77, PROT_RX, nullptr, 0, nullptr);
    ASSERT_NE(PT_TMR_INVALID_ID, id);
    advance_ms(20);
    PtMsgQMsg m;
    ASSERT_EQ(16, ptMsgQReceive(rx, m.b, sizeof m.b));
    EXPECT_EQ(PROT_TMR, m.b[0]);
    EXPECT_EQ(GenEvt, m.b[1]);
    u32 a, b, c;
    ptMsgQReadParamType2(m.b, &a, &b, &c);
    // The timer's own id travels as the first parameter, ahead of the two given at registration.
    EXPECT_EQ(id, a);
    EXPECT_EQ(0xABCD0001u, b);
    EXPECT_EQ(0x77u, c);
}

TEST_F(Timers, FirstSendLinesUpBehindPendingToSameDestination)
{
    PtTxPktRec a = rec_to(0x0A000001), b = rec_to(0x0A000001), other = rec_to(0x0A000002);
    u32 code = 0;
    retx(300, &a, 1, PT_TMR_MODE_RETX_FIRST, &code);
    // Code 3 reports that nothing was pending to this address; code 2 below reports that the timer
    // lined up behind one that was.
    EXPECT_EQ(3u, code);
    advance_ms(100);
    retx(300, &other, 2, PT_TMR_MODE_RETX_FIRST, &code);
    EXPECT_EQ(3u, code);
    retx(300, &b, 3, PT_TMR_MODE_RETX_FIRST, &code);
    EXPECT_EQ(2u, code);
    // Lining up adds one to the retries in the waiting timer's own record, while the one it waits
    // for keeps its count.
    EXPECT_EQ(PT_RETX_RETRIES + 1, b.retries);
    EXPECT_EQ(PT_RETX_RETRIES, a.retries);
    advance_ms(200); // a's expiry: b goes with it, other stays
    EXPECT_EQ((std::vector<u32>{PT_RETX_KEY | 1, PT_RETX_KEY | 3}), g_fired);
    // other was registered at 100 ms for 300 ms, so it is due at 400 = 100 + 200 + 100.
    advance_ms(100);
    EXPECT_EQ(3u, g_fired.size());
}

TEST_F(Timers, ReRegistrationChainsTheWaitingOnes)
{
    PtTxPktRec a = rec_to(7), b = rec_to(7), c = rec_to(7);
    u32 code = 0;
    retx(300, &a, 1, PT_TMR_MODE_RETX_FIRST, &code);
    retx(300, &b, 2, PT_TMR_MODE_RETX_FIRST, &code);
    ASSERT_EQ(2u, code);
    advance_ms(100);
    // c is registered at 100 ms for 400 ms and so is due at 500. a and b were due at 300 but now
    // wait behind c, so 499 ms passes with nothing fired, and then c, a and b go together.
    retx(400, &c, 3, PT_TMR_MODE_RETX_AGAIN, &code);
    EXPECT_EQ(4u, code);
    advance_ms(399);
    EXPECT_TRUE(g_fired.empty());
    advance_ms(1);
    EXPECT_EQ((std::vector<u32>{PT_RETX_KEY | 3, PT_RETX_KEY | 1, PT_RETX_KEY | 2}), g_fired);

    PtTxPktRec d = rec_to(9);
    retx(100, &d, 4, PT_TMR_MODE_RETX_AGAIN, &code);
    // Code 5 instead of 4: no other timer to address 9 was there to be chained.
    EXPECT_EQ(5u, code);
}

TEST_F(Timers, AckReleasesTheWaitingRun)
{
    // Not at the head: both waiting timers become due at the next poll.
    PtTxPktRec early = rec_to(5), a = rec_to(7), b = rec_to(7), c = rec_to(7);
    // This timer and early expire before a, which keeps a away from the head of the list.
    plain(50, 0xE0);
    retx(100, &early, 9, PT_TMR_MODE_RETX_FIRST, nullptr);
    retx(300, &a, 1, PT_TMR_MODE_RETX_FIRST, nullptr);
    retx(300, &b, 2, PT_TMR_MODE_RETX_FIRST, nullptr);
    retx(300, &c, 3, PT_TMR_MODE_RETX_FIRST, nullptr);
    PtTxPktRec *out = nullptr;
    EXPECT_EQ(-1, ptTmrKillReTx(1, 8, 1, &out)); // another address
    EXPECT_EQ(nullptr, out);
    // On success out receives the record registered with the killed timer; after the failed call
    // above it was still null.
    EXPECT_EQ(0, ptTmrKillReTx(1, 7, 1, &out));
    EXPECT_EQ(&a, out);
    advance_ms(0);
    EXPECT_EQ((std::vector<u32>{PT_RETX_KEY | 2, PT_RETX_KEY | 3}), g_fired);
    g_fired.clear();
    // The released timers went at time 0, but the two unrelated ones keep their own times of 50
    // and 100 ms.
    advance_ms(100);
    EXPECT_EQ((std::vector<u32>{0xE0, PT_RETX_KEY | 9}), g_fired);
}

TEST_F(Timers, AckOfTheHeadReleasesOnlyTheNext)
{
    PtTxPktRec a = rec_to(7), b = rec_to(7), c = rec_to(7);
    retx(300, &a, 1, PT_TMR_MODE_RETX_FIRST, nullptr);
    retx(300, &b, 2, PT_TMR_MODE_RETX_FIRST, nullptr);
    retx(300, &c, 3, PT_TMR_MODE_RETX_FIRST, nullptr);
    EXPECT_EQ(0, ptTmrKillReTx(1, 7, 1, nullptr));
    // With a at the head, only b becomes due at once. c stays behind and needs more time, unlike
    // in the test above, where both were released.
    advance_ms(0);
    EXPECT_EQ((std::vector<u32>{PT_RETX_KEY | 2}), g_fired);
    advance_ms(300);
    EXPECT_EQ((std::vector<u32>{PT_RETX_KEY | 2, PT_RETX_KEY | 3}), g_fired);
}

TEST_F(Timers, NakMakesTheTimerDueNow)
{
    PtTxPktRec a = rec_to(7);
    plain(600, 0xF0);
    retx(500, &a, 4, PT_TMR_MODE_RETX_FIRST, nullptr);
    EXPECT_EQ(-1, ptTmrPrioReTx(5, 7));
    EXPECT_EQ(0, ptTmrPrioReTxDrct(0x10004, 7)); // low 16 bits taken
    // The timer fires 500 ms early with no time passed, and the plain one at 600 ms stays quiet.
    advance_ms(0);
    EXPECT_EQ((std::vector<u32>{PT_RETX_KEY | 4}), g_fired);
}

std::vector<u32> g_ids;
// Keeps the id instead of param1, because the over-limit mark is delivered in the id argument.
u32 id_cb(u32 id, u32, uintptr_t) { g_ids.push_back(id); return 0; }

TEST_F(Timers, OverLimitRuleMarksTheCandidate)
{
    // Off by default: ids are handed over as they are.
    PtTxPktRec a = rec_to(7), b = rec_to(7), c = rec_to(7), d = rec_to(7);
    g_ids.clear();
    EXPECT_EQ(-1, ptTmrSetSPOpInfo(4, 0));
    u32 ida = ptTmrRegister(300, PT_RETX_KEY | 1, (uintptr_t)&a, -1, id_cb, PT_TMR_MODE_RETX_FIRST, nullptr);
    ptTmrRegister(300, PT_RETX_KEY | 2, (uintptr_t)&b, -1, id_cb, PT_TMR_MODE_RETX_FIRST, nullptr);
    advance_ms(300);
    EXPECT_EQ(ida, g_ids[0]);
    // Type 1, limit 1: with two waiting in the walk the first one is marked -15.
    g_ids.clear();
    ASSERT_EQ(0, ptTmrSetSPOpInfo(1, 1));
    ptTmrRegister(300, PT_RETX_KEY | 3, (uintptr_t)&c, -1, id_cb, PT_TMR_MODE_RETX_FIRST, nullptr);
    ptTmrRegister(300, PT_RETX_KEY | 4, (uintptr_t)&d, -1, id_cb, PT_TMR_MODE_RETX_FIRST, nullptr);
    ptTmrRegister(300, PT_RETX_KEY | 5, (uintptr_t)&a, -1, id_cb, PT_TMR_MODE_RETX_FIRST, nullptr);
    advance_ms(300);
    ASSERT_EQ(3u, g_ids.size());
    EXPECT_EQ((u32)-15, g_ids[0]);
    EXPECT_LT(g_ids[1], PT_TMR_INVALID_ID);
    // Clears the rule again, so that a later test does not get marked ids.
    ptTmrSetSPOpInfo(0, 0);
}

u32 rearm_cb(u32, u32 p1, uintptr_t p2)
{
    g_fired.push_back(p1);
    // The new entry is already counted: sizes 1 and 2 register again, size 3 ends the chain. The
    // registration runs inside the poll that is delivering this timer.
    if (g_fired.size() < 3)
        ptTmrRegister(10, p1, p2, -1, rearm_cb, 0, nullptr);
    return 0;
}

TEST_F(Timers, CallbackMayRegisterAgain)
{
    ptTmrRegister(10, 42, 0, -1, rearm_cb, 0, nullptr);
    // Five polls for three firings; the last two show that the chain really ended.
    for (int i = 0; i < 5; i++)
        advance_ms(10);
    EXPECT_EQ((std::vector<u32>{42, 42, 42}), g_fired);
    EXPECT_EQ(nullptr, ptTmrFirst());
}

TEST_F(Timers, WallClockSetsMoveNoTimer)
{
    // The wall clock set back an hour, forward a day, back again: the timer
    // is still due at 300 ms, not earlier, not later.
    plain(300, 1);
    // The loop moves 3 × 99 = 297 ms under three different wall times, and the 3 ms after it reach
    // 300.
    for (long long shift : {-3600LL * 1000000, 86400LL * 1000000, 0LL}) {
        g_testWallOffsetUs = shift;
        advance_ms(99);
        EXPECT_TRUE(g_fired.empty());
    }
    advance_ms(3);
    EXPECT_EQ((std::vector<u32>{1}), g_fired);
    g_fired.clear();
    plain(300, 2);
    g_testWallOffsetUs = -7200LL * 1000000;
    advance_ms(299);
    EXPECT_TRUE(g_fired.empty());
    // The wall clock jumps four hours ahead, from -2 h to +2 h, one millisecond before the timer
    // is due.
    g_testWallOffsetUs = 7200LL * 1000000;
    advance_ms(1);
    EXPECT_EQ((std::vector<u32>{2}), g_fired);
}

} // namespace
