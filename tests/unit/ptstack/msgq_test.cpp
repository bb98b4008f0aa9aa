// Inter-thread queues: header and layouts, open rules, priority order,
// refusals.
#include "control/ptstack/mqemu.h"
#include "control/ptstack/msgq.h"
#include "tests/unit/ptstack/stack_queues.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>

namespace {

// The tests take messages from building or sending through to receiving and reading them back,
// using real System V queues. A message is a 4-byte header (sender, event, big-endian parameter
// length) and then the parameters, so a received size is that length plus 4. Handles and queues
// are state shared by the whole process, and the kernel keeps queues beyond it, so the fixture
// resets both around each test.
class MsgQ : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Handles go first, then the queues left in the kernel, then the mutex and the tables are
        // set up afresh. Messages left over in a surviving queue would be received by the next
        // test.
        ptMsgQTerminate();
        remove_stack_queues();
        InitMqMutex();
        ASSERT_EQ(0, ptMsgQInitialize());
    }
    void TearDown() override { ptMsgQTerminate(); }
};

u16 be16(const u8 *p) { return (u16)(p[0] << 8 | p[1]); }

// 1020 parameter bytes are the most a header may announce, which makes 1024 with the header. One
// more, or a sender such as 7, is refused.
TEST_F(MsgQ, HeaderLengthLimitWritesAllOrNothing)
{
    PtMsgQMsg m;
    // The 0xAA fill makes bytes the writer has not touched visible.
    std::memset(m.b, 0xAA, sizeof m.b);
    EXPECT_EQ(0, ptMsgQWriteHeaderAll(m.b, PROT_RX, GenEvt, 1020));
    EXPECT_EQ(PROT_RX, m.b[0]);
    EXPECT_EQ(GenEvt, m.b[1]);
    EXPECT_EQ(1020, be16(m.b + 2));

    std::memset(m.b, 0xAA, sizeof m.b);
    EXPECT_EQ(-1, ptMsgQWriteHeaderAll(m.b, PROT_RX, GenEvt, 1021));
    EXPECT_EQ(-1, ptMsgQWriteHeaderAll(m.b, 7, GenEvt, 10));
    // Both refused calls must leave the old header whole, since a half-written one could pair a
    // new sender with an old length.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(0xAA, m.b[i]);
    EXPECT_EQ(-1, ptMsgQWriteHeaderParamLen(m.b, 1021));
    EXPECT_EQ(-1, ptMsgQWriteHeaderSenderID(m.b, 7));
}

TEST_F(MsgQ, Type3RoundTripThroughQueue)
{
    i32 rx = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV, 1);
    i32 tx = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    u8 p1[10], p2[20];
    for (int i = 0; i < 10; i++)
        p1[i] = (u8)(0x10 + i);
    for (int i = 0; i < 20; i++)
        p2[i] = (u8)(0x80 + i);
    ASSERT_EQ(0, ptMsgQSendType3Msg(tx, APP_MAIN, MPPPEvt, 1, p1, 10, p2, 20));

    PtMsgQMsg m;
    std::memset(m.b, 0xEE, sizeof m.b);
    // 46 is the 4-byte header, 12 bytes of fixed fields and the parts of 10 and 20 bytes; the
    // header's own length leaves out its 4 bytes and says 42.
    ASSERT_EQ(46, ptMsgQReceive(rx, m.b, sizeof m.b));
    EXPECT_EQ(APP_MAIN, m.b[0]);
    EXPECT_EQ(MPPPEvt, m.b[1]);
    EXPECT_EQ(42, be16(m.b + 2));
    EXPECT_EQ(0, std::memcmp(m.b + 12, p1, 10));
    EXPECT_EQ(0, std::memcmp(m.b + 26, p2, 20));
    // The first part ends at 12 + 10 = 22. Two zero bytes and the second part's length follow, so
    // the second part starts at 26.
    EXPECT_EQ(0, m.b[22]);
    EXPECT_EQ(0, m.b[23]);

    u32 sub = 0;
    const u8 *a = nullptr, *b = nullptr;
    u16 la = 0, lb = 0;
    // The returned pointers lead into m.b itself, nothing is copied, so they are good only as long
    // as the message buffer is kept unchanged.
    ASSERT_EQ(0, ptMsgQGetParamType3(m.b, &sub, &a, &la, &b, &lb));
    EXPECT_EQ(1u, sub);
    EXPECT_EQ(m.b + 12, a);
    EXPECT_EQ(10, la);
    EXPECT_EQ(m.b + 26, b);
    EXPECT_EQ(20, lb);
    // Nothing more queued.
    EXPECT_EQ(-1, ptMsgQReceive(rx, m.b, sizeof m.b));
}

TEST_F(MsgQ, Type3EmptyPartGivesNullPointer)
{
    PtMsgQMsg m;
    u8 p2[3] = {1, 2, 3};
    ASSERT_EQ(0, ptMsgQWriteHeaderAll(m.b, PROT_RX, GenRep, 15));
    // 12 fixed bytes, nothing for the first part and 3 for the second give 15, and the second part
    // then starts at offset 16.
    ASSERT_EQ(15u, ptMsgQWriteParamType3(m.b, 27, nullptr, 0, p2, 3));
    // The outputs start as a valid pointer and 9, so the checks show that the reader overwrites
    // them for an empty part.
    const u8 *a = m.b, *b = nullptr;
    u16 la = 9, lb = 0;
    ASSERT_EQ(0, ptMsgQGetParamType3(m.b, nullptr, &a, &la, &b, &lb));
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(0, la);
    EXPECT_EQ(m.b + 16, b);
    EXPECT_EQ(3, lb);
    // A part given as null with a length is refused.
    EXPECT_EQ(0u, ptMsgQWriteParamType3(m.b, 27, nullptr, 4, p2, 3));
    EXPECT_EQ(0u, ptMsgQWriteParamType4(m.b, 1, 2, nullptr, 4));
}

// A receiver reads lengths out of the message, so each must fit in what the header announces. Here
// 24 parameter bytes hold the parts of 4 and 8.
TEST_F(MsgQ, EmbeddedLengthsBeyondTheMessageAreRefused)
{
    PtMsgQMsg m;
    u8 p[8] = {};
    ASSERT_EQ(0, ptMsgQWriteHeaderAll(m.b, APP_MAIN, MPPPEvt, 12 + 4 + 8));
    ptMsgQWriteParamType3(m.b, 1, p, 4, p, 8);
    const u8 *a, *b;
    u16 la, lb;
    ASSERT_EQ(0, ptMsgQGetParamType3(m.b, nullptr, &a, &la, &b, &lb));
    struct Case {
        int off;
        // Offset 10 holds the first length: 13 exceeds the 12 bytes left after the fixed fields.
        // Offset 18 holds the second: 9 exceeds the 8 bytes left for it.
        u16 value;
    } cases[] = {{10, 13}, {10, 1000}, {18, 9}, {18, 0xFFFF}};
    for (const Case &c : cases) {
        // Every case damages a new copy, so exactly one length is wrong at a time.
        PtMsgQMsg bad = m;
        // The inner lengths are stored in host byte order, unlike the big-endian one in the
        // header.
        std::memcpy(bad.b + c.off, &c.value, 2);
        EXPECT_EQ(-1, ptMsgQGetParamType3(bad.b, nullptr, &a, &la, &b, &lb))
            << "offset " << c.off << " value " << c.value;
    }
    // A Type4 data length past the parameter length.
    ASSERT_EQ(0, ptMsgQWriteHeaderAll(m.b, APP_MAIN, GenEvt, 12 + 4));
    ptMsgQWriteParamType4(m.b, 1, 2, p, 4);
    // 16 parameter bytes less 12 fixed ones leave 4 for data, so 5 is one too many.
    u16 big = 5;
    std::memcpy(m.b + 14, &big, 2);
    EXPECT_EQ(-1, ptMsgQGetParamType4(m.b, nullptr, nullptr, &a, &la));
}

TEST_F(MsgQ, OpenRules)
{
    i32 r1 = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
    // A handle is the queue number in the upper 16 bits and a slot in the lower: 1 for the
    // receiver, 2 for the sender. A queue takes one receiver, while a second sender open gives the
    // same handle back.
    EXPECT_EQ((i32)(APP_MAIN << 16 | 1), r1);
    errno = 0;
    EXPECT_EQ(-1, ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0));
    EXPECT_EQ(EINVAL, errno);
    i32 s1 = ptMsgQOpen(APP_MAIN, PT_MSGQ_SND, 0);
    i32 s2 = ptMsgQOpen(APP_MAIN, PT_MSGQ_SND, 0);
    EXPECT_EQ((i32)(APP_MAIN << 16 | 2), s1);
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(1, ptMsgQCheckRcvMsgQOpened(APP_MAIN));
    EXPECT_EQ(0, ptMsgQCheckRcvMsgQOpened(PROT_TX));
    EXPECT_EQ(0, ptMsgQCheckRcvMsgQOpened(7));
    EXPECT_EQ(0, ptMsgQCheckRcvMsgQOpened(-1));

    // APP_SUB3 is refused in each of the four modes. The printed line is part of the expected
    // behaviour, so it is captured and compared.
    for (i32 mode = 0; mode < 4; mode++) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, ptMsgQOpen(APP_SUB3, mode, 0));
        EXPECT_EQ("Error1 : mq_open(invalid key or name)\n", testing::internal::GetCapturedStdout());
    }
    EXPECT_EQ(-1, ptMsgQOpen(7, 0, 0));
    EXPECT_EQ(-1, ptMsgQOpen(APP_MAIN, 4, 0));
    // Closing never takes effect: the slot stays open.
    EXPECT_EQ(-1, ptMsgQClose(r1));
    EXPECT_EQ(1, ptMsgQCheckRcvMsgQOpened(APP_MAIN));

    // After the terminate even a plain sender open fails until the next initialize. TearDown
    // terminates a second time, so a repeated call has to be accepted.
    ptMsgQTerminate();
    EXPECT_EQ(-1, ptMsgQOpen(APP_MAIN, PT_MSGQ_SND, 0));
}

TEST_F(MsgQ, QueuesAreNotOpenToOtherUsers)
{
    ASSERT_GE(ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0), 0);
    struct msqid_ds ds;
    // Key 100 belongs to the APP_MAIN queue. Without IPC_CREAT msgget only finds an existing
    // queue, so a wrong key fails here instead of making a new one.
    int id = msgget(100, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(0, msgctl(id, IPC_STAT, &ds));
    EXPECT_EQ(0600, ds.msg_perm.mode & 0777);
    // The open without attributes leaves the capacity at 16,384 bytes.
    EXPECT_EQ(16384u, (unsigned)ds.msg_qbytes);
}

// Sorted by priority the tags come out as 5 (31), 2 and 6 (20), 1 and 3 (16), 4 (0); tag 2 leads 6
// and 1 leads 3 because they were sent first.
TEST_F(MsgQ, HigherPriorityFirstAndFifoAmongEquals)
{
    i32 rx = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
    i32 tx = ptMsgQOpen(APP_MAIN, PT_MSGQ_SND, 0);
    ASSERT_GE(rx, 0);
    struct Sent {
        u8 tag;
        u32 prio;
    } sent[] = {{1, 16}, {2, 20}, {3, 16}, {4, 0}, {5, 31}, {6, 20}};
    for (const Sent &s : sent) {
        PtMsgQMsg m;
        // One parameter byte, the tag at offset 4, makes each message 5 bytes long.
        ptMsgQWriteHeaderAll(m.b, PROT_RX, GenEvt, 1);
        m.b[4] = s.tag;
        ASSERT_EQ(0, ptMsgQSendPrio(tx, m.b, s.prio));
    }
    const u8 order[] = {5, 2, 6, 1, 3, 4};
    const u32 prios[] = {31, 20, 20, 16, 16, 0};
    for (int i = 0; i < 6; i++) {
        PtMsgQMsg m;
        u32 prio = 99;
        ASSERT_EQ(5, ptMsgQReceivePrio(rx, m.b, sizeof m.b, &prio));
        EXPECT_EQ(order[i], m.b[4]) << i;
        EXPECT_EQ(prios[i], prio) << i;
    }
    PtMsgQMsg m;
    EXPECT_EQ(-1, ptMsgQReceive(rx, m.b, sizeof m.b));
}

TEST_F(MsgQ, RefusedSends)
{
    i32 rx = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
    i32 tx = ptMsgQOpen(APP_MAIN, PT_MSGQ_SND, 0);
    i32 sub1 = ptMsgQOpen(APP_SUB1, PT_MSGQ_SND, 0);
    ASSERT_GE(sub1, 0);
    PtMsgQMsg m;
    // A header with length 0 is a complete message of 4 bytes.
    ptMsgQWriteHeaderAll(m.b, PROT_RX, GenEvt, 0);

    // No receiver on APP_SUB1.
    errno = 0;
    EXPECT_EQ(-1, ptMsgQSend(sub1, m.b));
    EXPECT_EQ(EINVAL, errno);

    // Priority 32 passes the handle check and is refused by the queue layer.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ptMsgQSendPrio(tx, m.b, 32));
    std::string out = testing::internal::GetCapturedStdout();
    // The number in the message is the descriptor of the sender slot, 2, not the handle given to
    // the call.
    EXPECT_EQ("Error1 : mq_send(" + std::to_string(ptMsgQDescriptor(APP_MAIN, 2)) + ")\n",
              out);
    EXPECT_EQ(-1, ptMsgQSendPrio(tx, m.b, 33));

    // A header claiming more than 1,020 parameter bytes is never sent.
    m.b[2] = 0x03;
    m.b[3] = 0xFD; // 1021
    EXPECT_EQ(-1, ptMsgQSend(tx, m.b));
    EXPECT_EQ(-1, ptMsgQSendType0Msg(tx, PROT_RX, GenEvt, m.b, 1021));
    EXPECT_EQ(-1, ptMsgQSendType3Msg(tx, 7, GenEvt, 1, nullptr, 0, nullptr, 0));
    EXPECT_EQ(-1, ptMsgQReceive(rx, m.b, 3));
    EXPECT_EQ(-1, ptMsgQReceive(rx, m.b, sizeof m.b)); // nothing got through
}

TEST_F(MsgQ, QueueRemovedUnderItsHandle)
{
    i32 rx = ptMsgQOpen(PROT_RX, PT_MSGQ_RCV_NB, 1);
    i32 tx = ptMsgQOpen(PROT_RX, PT_MSGQ_SND, 0);
    // The descriptor is the kernel's queue id, which is why msgctl can remove the queue while both
    // handles still look open.
    int id = ptMsgQDescriptor(PROT_RX, 1);
    ASSERT_EQ(0, msgctl(id, IPC_RMID, nullptr));
    PtMsgQMsg m;
    ptMsgQWriteHeaderAll(m.b, PROT_TX, GenEvt, 0);
    const std::string tag = "(" + std::to_string(id) + ")\n";
    // Each call is captured apart, so that one line can't stand in for the other.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ptMsgQSend(tx, m.b));
    EXPECT_EQ("Error0 : mq_send" + tag, testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ptMsgQReceive(rx, m.b, sizeof m.b));
    EXPECT_EQ("Error0 : mq_receive" + tag, testing::internal::GetCapturedStdout());
    // An empty queue is no error: nothing printed.
    i32 rx2 = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, ptMsgQReceive(rx2, m.b, sizeof m.b));
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(MsgQ, FullQueueRefusesAtOnceAndSmallBufferIsNotOverrun)
{
    i32 rx = ptMsgQOpen(PROT_RX, PT_MSGQ_RCV_NB, 1);
    i32 tx = ptMsgQOpen(PROT_RX, PT_MSGQ_SND, 0);
    PtMsgQMsg m;
    std::memset(m.b, 0x5A, sizeof m.b);
    ptMsgQWriteHeaderAll(m.b, PROT_TX, GenEvt, 1020);
    int sent = 0;
    // The bound of 100 ends the loop if the queue never reports full; a send that waited for room
    // would hang here.
    while (sent < 100 && ptMsgQSend(tx, m.b) == 0)
        sent++;
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 100);

    // The 16 bytes behind the 8 offered act as a guard: any write past the given size would turn
    // one of them non-zero.
    u8 small[8 + 16];
    std::memset(small, 0, sizeof small);
    // A message longer than the buffer is cut to it and still leaves the queue, which makes room
    // for the send below.
    EXPECT_EQ(8, ptMsgQReceive(rx, small, 8));
    for (int i = 8; i < (int)sizeof small; i++)
        EXPECT_EQ(0, small[i]);
    // One taken, so one more fits.
    EXPECT_EQ(0, ptMsgQSend(tx, m.b));
}

// Each helper is checked by total size and by reading back: type 2 is 4 + 12 = 16 bytes, type 1 is
// 4 + 4 + 5 = 13, type 4 is 4 + 12 + 5 = 21.
TEST_F(MsgQ, SendHelpersBuildTheirLayouts)
{
    i32 rx = ptMsgQOpen(PROT_RX, PT_MSGQ_RCV_NB, 1);
    i32 tx = ptMsgQOpen(PROT_RX, PT_MSGQ_SND, 0);
    PtMsgQMsg m;
    u8 d[5] = {9, 8, 7, 6, 5};
    u8 out[1024];
    u16 len = 0;
    u32 a = 0, b = 0, c = 0;

    ASSERT_EQ(0, ptMsgQSendType2Msg(tx, PROT_TMR, GenEvt, 0x11223344, 0xCAFE0007, 5));
    ASSERT_EQ(16, ptMsgQReceive(rx, m.b, sizeof m.b));
    ASSERT_EQ(0, ptMsgQGetParamType2(m.b, &a, &b, &c));
    EXPECT_EQ(0x11223344u, a);
    EXPECT_EQ(0xCAFE0007u, b);
    EXPECT_EQ(5u, c);

    ASSERT_EQ(0, ptMsgQSendType1Msg(tx, APP_MAIN, GenCmd, 42, d, 5));
    ASSERT_EQ(13, ptMsgQReceive(rx, m.b, sizeof m.b));
    ASSERT_EQ(0, ptMsgQReadParamType1(m.b, &a, out, &len));
    EXPECT_EQ(42u, a);
    EXPECT_EQ(5, len);
    EXPECT_EQ(0, std::memcmp(out, d, 5));

    ASSERT_EQ(0, ptMsgQSendType4Msg(tx, APP_MAIN, GenReq, 1, 2, d, 5));
    ASSERT_EQ(21, ptMsgQReceive(rx, m.b, sizeof m.b));
    ASSERT_EQ(0, ptMsgQReadParamType4(m.b, &a, &b, out, &len));
    EXPECT_EQ(1u, a);
    EXPECT_EQ(2u, b);
    EXPECT_EQ(5, len);
    EXPECT_EQ(0, std::memcmp(out, d, 5));

    // This goes out as a type 3 message with sub-type 3, a 10-byte first part that describes the
    // source, and the caller's data as the second part.
    ASSERT_EQ(0, ptMsgQSendMPPPEvtMC(tx, APP_MAIN, d, 5));
    ASSERT_EQ(4 + 12 + 10 + 5, ptMsgQReceive(rx, m.b, sizeof m.b));
    u32 sub = 0;
    const u8 *p1, *p2;
    u16 l1, l2;
    ASSERT_EQ(0, ptMsgQGetParamType3(m.b, &sub, &p1, &l1, &p2, &l2));
    EXPECT_EQ(MPPPEvt, m.b[1]);
    EXPECT_EQ(3u, sub);
    ASSERT_EQ(10, l1);
    u32 ip;
    u16 port;
    // memcpy is used because the address lies at an offset that is not a multiple of 4. Address
    // and port are in host byte order here.
    std::memcpy(&ip, p1 + 2, 4);
    std::memcpy(&port, p1 + 8, 2);
    EXPECT_EQ(2, p1[0]);
    EXPECT_EQ(7, p1[6]);
    EXPECT_EQ(0xEF141332u, ip);
    EXPECT_EQ(6254, port);
    EXPECT_EQ(5, l2);
}

} // namespace
