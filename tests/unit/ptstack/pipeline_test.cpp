// Receive pipeline and send-path tables, driven one datagram at a time on
// the test's own thread (no stack threads): multicast ownership, class
// dispatch, bundles, message types and header flags.
#include "control/ptstack/natstate.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/ptstack.h"
#include "sim/kest/kest.h"
#include "tests/unit/ptstack/stack_queues.h"
#include "tests/unit/starved.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<u8>;
constexpr u32 BOARD_IP = 0x7F000001;
const u8 BOARD_MAC[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        remove_stack_queues();
        pt_set_local_ip(BOARD_IP);
        pt_set_local_mac(BOARD_MAC);
        pt_note_kest_version(0);
        ASSERT_EQ(0, ptMsgQInitialize());
        ASSERT_EQ(0, ptTmrInitialize());
        ASSERT_EQ(0, ptPktCmnInitialize());
        ASSERT_EQ(0, sem_init(&pt_links().tx_sema, 0, 1));
        ASSERT_EQ(0, ptPktTxInitRBuf());
        ptPktRxInitDChk();
        ptPktRxInitRcvBuffer();
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(5588);
        a.sin_addr.s_addr = htonl(BOARD_IP);
        ASSERT_EQ(0, bind(sock, (sockaddr *)&a, sizeof a));
        mcSock = socket(AF_INET, SOCK_DGRAM, 0);
        pt_links().tx_socket = pt_links().rx_socket = sock;
        pt_links().tx_mc_socket = pt_links().rx_mc_socket = mcSock;
        pt_links().rx_queues[APP_MAIN] = ptMsgQOpen(APP_MAIN, PT_MSGQ_SND, 0);
        pt_links().rx_queues[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
        appRx = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
        txRx = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV, 1);
    }
    void TearDown() override
    {
        close(sock);
        close(mcSock);
        pt_links().tx_socket = pt_links().rx_socket = pt_links().tx_mc_socket = pt_links().rx_mc_socket = -1;
        ptPktTxTermRBuf();
        sem_destroy(&pt_links().tx_sema);
        ptPktCmnTerminate();
        ptTmrTerminate();
        ptMsgQTerminate();
    }
    // Hands one sealed packet from the call server's link to the pipeline.
    // A resend gives the sequence number of the packet it repeats.
    int feed(kest::Link &k, u8 sndr, u8 type, u8 flags, const Bytes &payload, bool onMc = false,
             u32 srcIp = 0, u16 resendOf = 0)
    {
        Bytes p(14 + payload.size(), 0);
        p[0] = 18;
        p[1] = sndr;
        p[2] = type;
        p[3] = flags;
        p[4] = (u8)(payload.size() >> 8);
        p[5] = (u8)payload.size();
        const u16 n = resendOf ? resendOf : ++seq;
        p[6] = (u8)(n >> 8);
        p[7] = (u8)n;
        p[8] = p[9] = 0xFF;
        std::copy(payload.begin(), payload.end(), p.begin() + 14);
        u32 src = srcIp ? srcIp : k.ip();
        u8 cls = type >> 4;
        kest::seal(p, cls == 3 ? 0xAC1F0A02 : src);
        PtRxBuf *b = ptPktRxGetFreeBufPtr();
        std::memcpy(b->dgram, p.data(), p.size());
        b->length = (i32)p.size();
        b->socket = onMc ? mcSock : sock;
        b->source.sin_family = AF_INET;
        b->source.sin_addr.s_addr = htonl(src);
        b->source.sin_port = htons(k.port());
        int rc = ptPktRxProcessPkt(b);
        ptPktRxReleaseBufPtr(b);
        return rc;
    }
    // The ACKs the call server's link has received since last asked: all
    // that were sent once a marker sent after them from the board's socket
    // is in, and at least `want` of them (a loaded machine may deliver the
    // one late). Zero ACKs wait for the marker only.
    int acks(kest::Link &k, int want)
    {
        const Bytes marker = {0xFE, 0, 0, 0, 0, 0, 0x4D, 0x4B, 0, 0, 0, 0, 0, 0};
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(k.port());
        to.sin_addr.s_addr = htonl(k.ip());
        EXPECT_EQ((ssize_t)marker.size(), sendto(sock, marker.data(), marker.size(), 0, (sockaddr *)&to, sizeof to));
        // The link offers each packet to the count once, as it comes in.
        int n = 0;
        bool marked = false;
        k.wait_for(
            [&](const kest::Packet &p) {
                n += p.type == 0x12 && (p.flags & PT_FLAG_ACK) && p.valid();
                marked = marked || p.raw == marker;
                return marked && n >= want;
            },
            5000);
        k.clear();
        return n;
    }
    int sock = -1, mcSock = -1;
    i32 appRx = -1, txRx = -1;
    u16 seq = 0x100;
};

Bytes callid_set(const u8 mac[6])
{
    Bytes ies = {0x01, 0x06};
    ies.insert(ies.end(), mac, mac + 6);
    ies.insert(ies.end(), {0x02, 0x01, 0x05});
    return kest::message(0, 0, 0x1F, ies);
}

TEST_F(Pipeline, MulticastOwnership)
{
    kest::Link k("127.0.0.2", 0, "127.0.0.1");
    const u8 other[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x56};
    // Another board's call-id set: neither acknowledged nor queued.
    EXPECT_EQ(-1, feed(k, 0x21, 0x21, PT_FLAG_RELIABLE | PT_FLAG_MULTICAST, callid_set(other), true));
    EXPECT_EQ(0, acks(k, 0));
    EXPECT_TRUE(drain_stack_queue(appRx).empty());
    // This board's: both, with sub-message 4.
    EXPECT_EQ(0, feed(k, 0x21, 0x21, PT_FLAG_RELIABLE | PT_FLAG_MULTICAST, callid_set(BOARD_MAC), true));
    EXPECT_EQ(1, acks(k, 1));
    auto app = drain_stack_queue(appRx);
    ASSERT_EQ(1u, app.size());
    EXPECT_EQ(4u, app[0].sub);
    // Other multicast orders concern every board; the version is taken
    // from unicast orders only.
    EXPECT_EQ(0, pt_kest_version());
    EXPECT_EQ(0, feed(k, 0x21, 0x21, PT_FLAG_MULTICAST, kest::message(0, 0, 0x20, {}), true));
    EXPECT_EQ(1u, drain_stack_queue(appRx).size());
    // The board's own multicast event come back through the group.
    EXPECT_EQ(-1, feed(k, 0x28, 0x22, PT_FLAG_MULTICAST, kest::message(0, 0, 0x20, {}), true, BOARD_IP));
    // A call-id set whose element list runs past the datagram.
    Bytes cut = callid_set(BOARD_MAC);
    cut[8] = 0x40;
    EXPECT_EQ(0, feed(k, 0x21, 0x21, PT_FLAG_MULTICAST, cut, true));
    cut.resize(9 + 5);
    EXPECT_EQ(-1, feed(k, 0x21, 0x21, PT_FLAG_MULTICAST, cut, true));
    drain_stack_queue(appRx);
}

TEST_F(Pipeline, DispatchByClass)
{
    kest::Link k("127.0.0.2", 0, "127.0.0.1");
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char *what;
        u8 sndr, type, flags;
        int queued; // -1: nothing
        u8 code;
        u32 sub;
    } const cases[] = {
        {"MPPP request from the call server", 0x21, 0x23, 0, 1, MPPPReq, 2},
        {"MPPP reply from the call server, multicast", 0x21, 0x24, PT_FLAG_MULTICAST, 1, MPPPRep, 4},
        {"MPPP request from another sender", 0x22, 0x23, 0, -1, 0, 0},
        {"MPPP event", 0x21, 0x22, 0, -1, 0, 0},
        {"PPPP from the call server", 0x21, 0x31, 0, -1, 0, 0},
        {"PPPP command", 0x30, 0x31, 0, 1, GenCmd, 10},
        {"PPPP event", 0x30, 0x32, 0, 1, GenEvt, 14},
        {"PPPP request", 0x30, 0x33, 0, 1, GenReq, 22},
        {"PPPP reply", 0x30, 0x34, 0, 1, GenRep, 30},
        {"MPMP", 0x21, 0x41, 0, -1, 0, 0},
        {"class 0", 0x21, 0x01, 0, -1, 0, 0},
        {"class 6", 0x21, 0x61, 0, -1, 0, 0},
        {"echo reply", 0x21, 0x54, PT_FLAG_ECHO_REP, 1, GenRep, 26},
        {"general reply without a flag", 0x21, 0x54, 0, -1, 0, 0},
        {"control event without ACK or NAK", 0x21, 0x12, 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        feed(k, c.sndr, c.type, c.flags, data, false);
        auto app = drain_stack_queue(appRx);
        if (c.queued < 0) {
            EXPECT_TRUE(app.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(1u, app.size()) << c.what;
        EXPECT_EQ(c.code, app[0].code) << c.what;
        EXPECT_EQ(c.sub, app[0].sub) << c.what;
        EXPECT_EQ(data, app[0].payload) << c.what;
    }
    // An echo request goes to the send thread's queue as sub-message 31.
    feed(k, 0x21, 0x53, PT_FLAG_ECHO_REQ, data);
    auto tx = drain_stack_queue(txRx);
    ASSERT_EQ(1u, tx.size());
    EXPECT_EQ(GenRep, tx[0].code);
    EXPECT_EQ(31u, tx[0].sub);
    EXPECT_EQ(data, tx[0].payload);
}

TEST_F(Pipeline, BundleIsSplitWithinItsBounds)
{
    kest::Link k("127.0.0.2", 0, "127.0.0.1");
    std::vector<Bytes> inner;
    for (u8 i = 1; i <= 5; i++)
        inner.push_back(kest::message(i, 0, 0x10, Bytes(i, i)));
    auto t0 = std::chrono::steady_clock::now();
    feed(k, 0x21, 0x21, 0, kest::bundle(inner));
    long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                  .count();
    EXPECT_GE(ms, 10); // a pause after the fourth
    auto app = drain_stack_queue(appRx);
    ASSERT_EQ(5u, app.size());
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(inner[i], app[i].payload);

    struct Case {
        const char *what;
        int lenDelta; // added to the bundle's own element length
        size_t queued;
    } const cases[] = {
        {"bundle claiming more than it holds", +20, 5},
        {"bundle claiming less: the last message is cut", -1, 4},
        {"bundle above 1006 bytes", +1000, 0},
    };
    for (const Case &c : cases) {
        Bytes b = kest::bundle(inner);
        u16 len = (u16)((b[7] << 8 | b[8]) + c.lenDelta);
        b[7] = (u8)(len >> 8);
        b[8] = (u8)len;
        feed(k, 0x21, 0x21, 0, b);
        EXPECT_EQ(c.queued, drain_stack_queue(appRx).size()) << c.what;
    }
    // A payload too short to carry a code is queued as it stands.
    feed(k, 0x21, 0x21, 0, Bytes{1, 2, 3});
    EXPECT_EQ(1u, drain_stack_queue(appRx).size());
}

TEST_F(Pipeline, ReliableOrderIsAcknowledgedOnlyWhenQueued)
{
    kest::Link k("127.0.0.2", 0, "127.0.0.1");
    const Bytes order = kest::message(1, 0, 0xAD, Bytes(100, 7));
    pt_links().rx_refused = pt_links().rx_refused_spell = 0;
    int taken = 0;
    while (feed(k, 0x21, 0x21, PT_FLAG_RELIABLE, order) == 0)
        ASSERT_LT(++taken, 1000);
    ASSERT_GT(taken, 0);
    const u16 refused = seq;
    // The order the full queue refused has no ACK.
    EXPECT_EQ(taken, acks(k, taken));
    EXPECT_EQ(1u, pt_links().rx_refused_spell);
    // Its resend while the queue is still full is refused again, not
    // taken for a repeat of a packet handed on.
    EXPECT_EQ(-1, feed(k, 0x21, 0x21, PT_FLAG_RELIABLE, order, false, 0, refused));
    EXPECT_EQ(0, acks(k, 0));
    EXPECT_EQ(2u, pt_links().rx_refused_spell);
    // The main loop takes one: the next resend is queued and acknowledged,
    // which ends the spell; a repeat of it is acknowledged but not queued.
    PtMsgQMsg m;
    ASSERT_GT(ptMsgQReceive(appRx, m.b, sizeof m.b), 0);
    EXPECT_EQ(0, feed(k, 0x21, 0x21, PT_FLAG_RELIABLE, order, false, 0, refused));
    EXPECT_EQ(1, acks(k, 1));
    EXPECT_EQ(0u, pt_links().rx_refused_spell);
    EXPECT_EQ(2u, pt_links().rx_refused);
    EXPECT_EQ(-1, feed(k, 0x21, 0x21, PT_FLAG_RELIABLE, order, false, 0, refused));
    EXPECT_EQ(1, acks(k, 1));
    EXPECT_EQ((size_t)taken, drain_stack_queue(appRx).size());
    // An unreliable order that finds no room is lost (nothing to resend it).
    while (feed(k, 0x21, 0x21, 0, order) == 0) {
    }
    EXPECT_EQ(0, acks(k, 0));
    drain_stack_queue(appRx);
}

TEST_F(Pipeline, BundleIsQueuedWholeOrNotAtAll)
{
    kest::Link k("127.0.0.2", 0, "127.0.0.1");
    const Bytes inner = kest::message(1, 0, 0x10, Bytes(50, 1));
    const Bytes bundle = kest::bundle({inner, inner});
    const i32 snd = pt_links().rx_queues[APP_MAIN];
    // Fill the queue until it holds room for one inner message only.
    const i32 one = (i32)ptMsgQType3Size(0, (u32)inner.size());
    for (i32 room = ptMsgQRoom(snd); room > one; room = ptMsgQRoom(snd)) {
        const u32 fill = (u32)std::min<i32>(1000, room - one - 16);
        ASSERT_EQ(0, ptMsgQSendType3Msg(snd, PROT_RX, GenEvt, 0, nullptr, 0, Bytes(fill, 0).data(), fill));
    }
    ASSERT_EQ(one, ptMsgQRoom(snd));
    EXPECT_EQ(-1, feed(k, 0x21, 0x21, PT_FLAG_RELIABLE, bundle));
    EXPECT_EQ(0, acks(k, 0));
    EXPECT_EQ(one, ptMsgQRoom(snd));   // nothing of it was queued
    const size_t fillers = drain_stack_queue(appRx).size();
    EXPECT_EQ(0, feed(k, 0x21, 0x21, PT_FLAG_RELIABLE, bundle, false, 0, seq));
    EXPECT_EQ(1, acks(k, 1));
    const auto app = drain_stack_queue(appRx);
    ASSERT_EQ(2u, app.size()) << fillers;
    EXPECT_EQ(inner, app[0].payload);
    EXPECT_EQ(inner, app[1].payload);
}

TEST_F(Pipeline, AckOfANatMessageIsKeyedWithItsDestination)
{
    kest::Link k("127.0.0.2", 0, "127.0.0.1");
    // Binding request: sub-protocol 1, type 1, destination element 10.9.8.7:5588.
    Bytes req = {1, 1, 2, 8, 0, 1, 0x15, 0xD4, 10, 9, 8, 7};
    for (u8 enabled : {0, 1}) {
        stun_client().enabled = enabled;
        k.clear();
        feed(k, 0x21, 0x53, PT_FLAG_RELIABLE | PT_FLAG_SUBCTL, req);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The ACK; the request itself is answered too while the client is on.
        std::vector<kest::Packet> got;
        for (auto &p : k.received())
            if (p.type == 0x12)
                got.push_back(p);
        ASSERT_EQ(1u, got.size());
        const kest::Packet &a = got[0];
        EXPECT_EQ(PT_FLAG_ACK, a.flags);
        u32 key = enabled ? 0x0A090807 : BOARD_IP;
        EXPECT_EQ(a.mac, kest::authenticator(a.raw.data(), a.raw.size(), key, true)) << (int)enabled;
    }
    EXPECT_EQ(0x0A090807u, stun_client().msg_dst_ip);
    stun_client().enabled = 0;
}

// Application messages as the send thread takes them from PROT_TX.
Bytes type3(u8 sender, u8 code, u32 sub, const Bytes &ai, const Bytes &payload);

TEST_F(Pipeline, RetransmissionCallbackWithMarkedIds)
{
    struct Case {
        const char *what;
        u32 id;
        size_t resent;
        u32 storeAfter; // records left: the copy for the next resend
        bool timerAfter;
    } const cases[] = {
        {"ordinary id", 5, 1, 1, true},
        {"-15: not resent", (u32)-15, 0, 0, false},
        {"-14: resent once, no copy", (u32)-14, 1, 0, false},
        {"-13: resent, the copy has no retries left", (u32)-13, 1, 1, true},
    };
    for (const Case &c : cases) {
        kest::Link k("127.0.0.2", 0, "127.0.0.1");
        u8 ai[10];
        ptPktCmnMakeAddrInfo(ai, k.ip(), k.port());
        Bytes t = type3(APP_MAIN, MPPPEvt, 1, Bytes(ai, ai + 10), kest::message(1, 0, 0x40, {}));
        ASSERT_EQ(0, ptPktTxMakeAndSendPkt(t.data(), PT_FLAG_RELIABLE, 0));
        PtTxPktRec *r = ptPktTxStcRBuf().tail;
        ASSERT_NE(nullptr, r);
        u32 key = PT_RETX_KEY | r->state;
        ptTmrKillReTx(r->state, k.ip(), 0, nullptr); // the callback is driven by hand
        // The first send has arrived before the count starts.
        ASSERT_TRUE(k.wait_for([](const kest::Packet &) { return true; }, 3000)) << c.what;
        k.clear();
        ptPktTxReTxTmrCB(c.id, key, (uintptr_t)r);
        if (c.resent) {
            EXPECT_TRUE(k.wait_for([](const kest::Packet &) { return true; }, 3000)) << c.what;
        }
        // A window in which no further copy may come.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(c.resent, k.received().size()) << c.what;
        EXPECT_EQ(c.storeAfter, ptPktTxRBufCount()) << c.what;
        EXPECT_EQ(c.timerAfter, ptTmrFirst() != nullptr) << c.what;
        if (c.id == (u32)-13 && ptPktTxStcRBuf().tail) {
            EXPECT_EQ(0, ptPktTxStcRBuf().tail->retries) << c.what;
        }
        ptTmrKillAllDrct();
        while (ptPktTxStcRBuf().head)
            ptPktTxRBufRemoveNode(ptPktTxStcRBuf().head);
        // A record the store no longer holds is left alone.
        ptPktTxReTxTmrCB(5, key, (uintptr_t)r);
        EXPECT_EQ(nullptr, ptTmrFirst()) << c.what;
    }
}

Bytes type3(u8 sender, u8 code, u32 sub, const Bytes &ai, const Bytes &payload)
{
    PtMsgQMsg m;
    ptMsgQWriteHeaderAll(m.b, sender, code, 12 + (u32)ai.size() + (u32)payload.size());
    ptMsgQWriteParamType3(m.b, sub, ai.data(), (u32)ai.size(), payload.data(), (u32)payload.size());
    return Bytes(m.b, m.b + 16 + ai.size() + payload.size());
}

TEST_F(Pipeline, MessageTypesOfTheSendPath)
{
    struct Case {
        u8 sender, code;
        u32 sub;
        u8 type;
    } const cases[] = {
        {APP_MAIN, MPPPEvt, 1, 0x22}, {APP_MAIN, MPPPReq, 3, 0x23}, {APP_SUB1, MPPPRep, 1, 0x24},
        {APP_MAIN, MPPPCmd, 1, 0x00}, {PROT_TX, GenEvt, 1, 0x12},   {PROT_RX, GenRep, 3, 0x14},
        {APP_MAIN, GenCmd, 1, 0x00},  {APP_MAIN, GenCmd, 10, 0x31}, {PROT_RX, GenEvt, 15, 0x12},
        {APP_MAIN, GenEvt, 21, 0x32}, {APP_MAIN, GenReq, 23, 0x53}, {APP_SUB1, GenReq, 23, 0x03},
        {PROT_RX, GenReq, 26, 0x53},  {APP_SUB2, GenReq, 29, 0x33}, {PROT_RX, GenRep, 31, 0x54},
        {APP_MAIN, GenRep, 31, 0x04}, {APP_MAIN, GenRep, 34, 0x54}, {APP_SUB3, GenRep, 37, 0x34},
        {APP_MAIN, GenReq, 28, 0x03},
    };
    for (const Case &c : cases) {
        Bytes m = type3(c.sender, c.code, c.sub, {}, {});
        EXPECT_EQ(c.type, ptPktTxGetHeaderMsgType(m.data()))
            << "sender " << (int)c.sender << " code " << (int)c.code << " sub " << c.sub;
    }
    EXPECT_EQ(0x28, ptPktTxGetHeaderSndrType(type3(PROT_TMR, GenEvt, 1, {}, {}).data(), 0));
    EXPECT_EQ(0x00, ptPktTxGetHeaderSndrType(type3(APP_SUB2, GenEvt, 1, {}, {}).data(), 0));

    pt_links().tx_seq = 0xFFFD;
    EXPECT_EQ(0xFFFE, ptPktTxGetNextSeqNoInc());
    EXPECT_EQ(0, ptPktTxGetNextSeqNoInc());
    EXPECT_EQ(1, ptPktTxGetNextSeqNoInc());
}

TEST_F(Pipeline, DestinationFromAddressInformation)
{
    auto ai = [](bool port, bool mac) {
        Bytes v = {PT_AI_IPV4, 4, 0x02, 0x00, 0x00, 0x7F};
        if (port)
            v.insert(v.end(), {PT_AI_PORT, 2, 0x39, 0x30}); // 12345 as stored on this machine
        if (mac)
            v.insert(v.begin(), {PT_AI_MAC, 6, 1, 2, 3, 4, 5, 6});
        return v;
    };
    u32 ip = 0x7F000002;
    u16 port = 12345;
    Bytes withPort = ai(true, false);
    std::memcpy(withPort.data() + 2, &ip, 4);
    std::memcpy(withPort.data() + 8, &port, 2);
    Bytes noPort(withPort.begin(), withPort.begin() + 6);
    Bytes withMac = noPort;
    withMac.insert(withMac.end(), {PT_AI_MAC, 6, 1, 2, 3, 4, 5, 6});
    struct Case {
        const char *what;
        Bytes info;
        u8 flags;
        int rc;
        u16 port;
        u16 dstFlags;
    } const cases[] = {
        {"port given", withPort, 0, 0, 12345, 0},
        {"no port", noPort, 0, 0, 5588, 0},
        {"no port, multicast", noPort, PT_FLAG_MULTICAST, 0, 6254, PT_DST_MC},
        {"MAC given", withMac, 0, 0, 5588, PT_DST_RAW},
        {"no address", Bytes{PT_AI_PORT, 2, 1, 2}, 0, -1, 0, 0},
        {"address of the wrong length", Bytes{PT_AI_IPV4, 3, 1, 2, 3}, 0, -1, 0, 0},
        {"element running past the list", Bytes{PT_AI_IPV4, 9, 1, 2, 3, 4}, 0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        PtTxDest d{};
        Bytes m = type3(APP_MAIN, MPPPEvt, 1, c.info, {1});
        EXPECT_EQ(c.rc, ptPktTxSetDestAddr(&d, m.data(), c.flags, 0, 0)) << c.what;
        if (c.rc != 0)
            continue;
        EXPECT_EQ(ip, d.ipAddr) << c.what;
        EXPECT_EQ(c.port, d.port) << c.what;
        EXPECT_EQ(c.dstFlags, d.flags) << c.what;
    }
}

TEST_F(Pipeline, SendThreadAcceptsOnlyItsTable)
{
    kest::Link k("127.0.0.2", 0, "127.0.0.1");
    u8 ai[10];
    ptPktCmnMakeAddrInfo(ai, k.ip(), k.port());
    Bytes info(ai, ai + 10);
    pt_links().tx_queues[PROT_TX] = txRx;
    Bytes msg = kest::message(1, 0, 0x40, {});
    struct Case {
        const char *what;
        u8 sender, code;
        u32 sub;
        int sent;
        u8 flags;
    } const cases[] = {
        {"event to the call server", APP_MAIN, MPPPEvt, 1, 1, PT_FLAG_RELIABLE},
        {"request to the call server", APP_MAIN, MPPPReq, 1, 1, 0},
        {"general request 28", APP_MAIN, GenReq, 28, 0, 0},
        {"MPPP command", APP_MAIN, MPPPCmd, 1, 0, 0},
        {"event of the receive side", PROT_RX, MPPPEvt, 1, 0, 0},
        {"general request 27 (class PPPP: short authenticator)", APP_SUB1, GenReq, 27, 1, PT_FLAG_SHORT_MAC},
    };
    for (const Case &c : cases) {
        k.clear();
        PtMsgQMsg m;
        Bytes t = type3(c.sender, c.code, c.sub, info, msg);
        std::memcpy(m.b, t.data(), t.size());
        ASSERT_EQ(0, ptMsgQSend(ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0), m.b));
        EXPECT_EQ(0, ptPktTxMsgQProcess());
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        auto got = k.received();
        ASSERT_EQ((size_t)c.sent, got.size()) << c.what;
        if (c.sent) {
            EXPECT_EQ(c.flags, got[0].flags) << c.what;
            EXPECT_TRUE(got[0].valid()) << c.what;
            EXPECT_EQ(0xFFFF, got[0].ref) << c.what;
        }
    }
    // With the call server at version 18 an application message gets the
    // short authenticator. (Another destination: the first event still
    // waits for its acknowledgement, which nobody reads here.)
    kest::Link k2("127.0.0.3", 0, "127.0.0.1");
    ptPktCmnMakeAddrInfo(ai, k2.ip(), k2.port());
    pt_note_kest_version(18);
    Bytes t = type3(APP_MAIN, MPPPEvt, 1, Bytes(ai, ai + 10), msg);
    ASSERT_EQ(0, ptPktTxMakeAndSendPkt(t.data(), PT_FLAG_RELIABLE, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto got = k2.received();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x84, got[0].flags);
    EXPECT_TRUE(got[0].valid());
}

} // namespace
