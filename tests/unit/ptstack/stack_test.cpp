// The whole stack in this process on loopback, against the call-server
// simulator: retransmission schedule, ACK, NAK, waiting packets, repeats,
// bad packets, bundles, echo, clock sets and loss. The schedule runs on
// virtual time, so each send is checked at its exact time.
#include "board/clock.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "sim/kest/kest.h"
#include "tests/unit/ptstack/clock_shim.h"
#include "tests/unit/ptstack/stack_queues.h"
#include "tests/unit/starved.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <ctime>
#include <map>
#include <thread>
#include <vector>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr u32 BOARD_IP = 0x7F000001;
constexpr u32 KEST_IP = 0x7F000002;

using Bytes = std::vector<u8>;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Stack : public ::testing::Test {
protected:
    void SetUp() override
    {
        remove_stack_queues();
        set_own_ip(htonl(BOARD_IP));
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        set_own_mac(mac);
        ASSERT_EQ(0, ptKTSProtInitialize(0));
        appRx = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
        appTx = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
        ASSERT_GE(appRx, 0);
        ASSERT_GE(appTx, 0);
    }
    void TearDown() override
    {
        ptKTSProtTerminate();
        g_testWallOffsetUs = 0;
    }

    // An event of the application to the call server at KEST_IP:port.
    int send_event(u32 tag, u16 port = 5588)
    {
        u8 ai[10];
        ptPktCmnMakeAddrInfo(ai, KEST_IP, port);
        Bytes msg = kest::message(tag, 0, 0x40, {0x01, 0x01, 0x07});
        return ptMsgQSendType3Msg(appTx, APP_MAIN, MPPPEvt, 1, ai, 10, msg.data(), (u32)msg.size());
    }
    // Messages the stack queued for the main loop from what the link sent
    // so far: an echo answered behind them marks that the receive thread
    // has handled every datagram before it.
    std::vector<StackMsg> drain_app(kest::Link &k)
    {
        fence(k);
        return drain_stack_queue(appRx);
    }
    static void fence(kest::Link &k)
    {
        static u8 n = 0;
        const Bytes mark = {'f', 'e', 'n', 'c', 'e', ++n};
        const size_t from = k.received().size();
        k.send(0x53, PT_FLAG_ECHO_REQ, mark);
        ASSERT_TRUE(k.wait_for([&](const kest::Packet &p) { return p.type == 0x54 && p.payload == mark; }, 5000,
                               nullptr, from));
    }
    static std::vector<kest::Packet> events(kest::Link &k)
    {
        std::vector<kest::Packet> v;
        for (auto &p : k.received())
            if (!p.dropped && p.type == 0x22)
                v.push_back(p);
        return v;
    }
    static int acks_for(kest::Link &k, u16 seq, u8 flag)
    {
        int n = 0;
        for (auto &p : k.received())
            if (p.type == 0x12 && (p.flags & flag) && p.ref == seq && p.valid())
                n++;
        return n;
    }
    i32 appRx = -1, appTx = -1;
};

// Waits (with a deadline) until `cond` holds.
template <class F> bool eventually(F cond, int timeout_ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The same on virtual time: the clock stands still until the test moves it
// to the next timer's deadline.
class StackOnVirtualTime : public Stack {
protected:
    void SetUp() override
    {
        bench_clock_virtual();
        Stack::SetUp();
    }
    // The deadline of the next timer once the stack has set it after what
    // it did at the present time; -1 when none is set in time.
    static i64 next_due()
    {
        i64 due = -1;
        eventually([&] { return (due = ptTmrNextDueUs()) > board_mono_us(); }, 2000);
        return due > board_mono_us() ? due : -1;
    }
    // Moves the clock to the next timer and waits until the link has `n`
    // events; the time moved to.
    static i64 fire_next(kest::Link &k, size_t n)
    {
        const i64 due = next_due();
        if (due < 0)
            return -1;
        bench_clock_advance_to(due);
        EXPECT_TRUE(eventually([&] { return events(k).size() == n; })) << "event " << n;
        return due;
    }
};

// Time this process's threads spent ready to run but waiting for a CPU, in
// ms (the kernel's scheduling statistics; 0 where it keeps none). A
// deadline kept late by that long was kept late by the machine, not by the
// stack.
long run_delay_ms()
{
    long ns = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/schedstat");
            long run = 0, wait = 0;
            if (f >> run >> wait)
                ns += wait;
        }
        closedir(d);
    }
    return ns / 1000000;
}

// Sends of an unacknowledged packet after the first, in ms from it.
constexpr long RESEND_AT[4] = {300, 470, 660, 870};
constexpr long GIVE_UP_AT = 1100;

// The copies of one packet went at exactly 0, 300, 470, 660, 870 ms.
void expect_schedule(const std::vector<kest::Packet> &copies)
{
    ASSERT_EQ(5u, copies.size());
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(RESEND_AT[i] * 1000, copies[i + 1].t_us - copies[0].t_us) << "copy " << i + 2;
        EXPECT_EQ(copies[0].seq, copies[i + 1].seq);
        EXPECT_TRUE(copies[i + 1].valid());
    }
}

// CPU time a thread of this process has used so far, in microseconds.
long cpu_us_of(pthread_t t)
{
    clockid_t cid;
    timespec ts;
    if (pthread_getcpuclockid(t, &cid) != 0 || clock_gettime(cid, &ts) != 0)
        return -1;
    return ts.tv_sec * 1000000L + ts.tv_nsec / 1000;
}

// With nothing to send the send thread sleeps until a message comes, and
// the message then goes out at once.
TEST_F(Stack, IdleSendThreadSleepsUntilAMessageComes)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    ASSERT_TRUE(k.ok());
    sleep_ms(50);
    const long before = cpu_us_of(pt_links().tx_thread);
    ASSERT_GE(before, 0);
    sleep_ms(500);
    // A thread asleep uses none; polling every 2 ms it wakes 250 times.
    EXPECT_LT(cpu_us_of(pt_links().tx_thread) - before, 200);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(0, send_event(0x1002));
    ASSERT_TRUE(k.wait_for([](const kest::Packet &p) { return p.type == 0x22; }, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
}

// The timers are set for 300, 470, 660 and 870 ms after the first copy and
// the packet is given up at 1,100 ms: five copies, nothing after.
TEST_F(StackOnVirtualTime, UnacknowledgedPacketIsSentFiveTimesThenGivenUp)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    ASSERT_TRUE(k.ok());
    kest::Faults f;
    f.withhold_acks = true;
    k.set_faults(f);
    ASSERT_EQ(0, send_event(0x1001));
    ASSERT_TRUE(eventually([&] { return events(k).size() == 1; }));
    const i64 t0 = board_mono_us();
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(RESEND_AT[i] * 1000, fire_next(k, size_t(i + 2)) - t0) << "copy " << i + 2;
    EXPECT_EQ(1u, ptPktTxRBufCount());
    const i64 giveUp = next_due();
    EXPECT_EQ(GIVE_UP_AT * 1000, giveUp - t0);
    bench_clock_advance_to(giveUp);
    EXPECT_TRUE(eventually([] { return ptPktTxRBufCount() == 0; }));
    EXPECT_TRUE(eventually([] { return ptTmrNextDueUs() < 0; }));
    auto copies = events(k);
    expect_schedule(copies);
    EXPECT_EQ(0x28, copies[0].sndr);
    EXPECT_EQ(0x04, copies[0].flags);
    EXPECT_EQ(0xFFFF, copies[0].ref);
    bench_clock_advance_us(10 * 1000000);
    fence(k);
    EXPECT_EQ(5u, events(k).size());
}

// On the real clock the receive thread's wait ends at the next timer's
// deadline: each copy goes at its time from the first, none more than
// 30 ms late, and the packet is given up at 1,100 ms, which shows as the
// packet queued behind it going out then. The times are the link's kernel
// stamps of arrival, so they are the stack's sends, not this test's
// wake-ups; on a loaded machine a send may be later by as long as the
// threads waited for a CPU meanwhile. The timers count from before the
// first copy went out, so a copy seems early by as long as that send took.
TEST_F(Stack, RetransmissionsGoAtTheirDeadlines)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    ASSERT_TRUE(k.ok());
    kest::Faults f;
    f.withhold_acks = true;
    k.set_faults(f);
    const long delayed0 = run_delay_ms();
    ASSERT_EQ(0, send_event(0x1004));
    ASSERT_TRUE(eventually([&] { return events(k).size() == 1; }));
    ASSERT_EQ(0, send_event(0x1005));
    const u16 seq = events(k)[0].seq;
    auto copies_of = [&](bool first) {
        std::vector<kest::Packet> v;
        for (auto &p : events(k))
            if ((p.seq == seq) == first)
                v.push_back(p);
        return v;
    };
    ASSERT_TRUE(eventually([&] { return !copies_of(false).empty(); }, 10000));
    const long late = 30 + (run_delay_ms() - delayed0);
    fence(k);
    auto copies = copies_of(true);
    ASSERT_EQ(5u, copies.size());
    for (int i = 0; i < 4; i++) {
        long ms = (long)(copies[i + 1].t_us - copies[0].t_us) / 1000;
        EXPECT_GE(ms, RESEND_AT[i] - 5) << "copy " << i + 2;
        EXPECT_LE(ms, RESEND_AT[i] + late) << "copy " << i + 2;
    }
    long given_up = (long)(copies_of(false)[0].t_us - copies[0].t_us) / 1000;
    EXPECT_GE(given_up, GIVE_UP_AT - 5);
    EXPECT_LE(given_up, GIVE_UP_AT + late);
}

TEST_F(StackOnVirtualTime, WallClockSetsMoveNoRetransmission)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::Faults f;
    f.withhold_acks = true;
    k.set_faults(f);
    ASSERT_EQ(0, send_event(0x1002));
    ASSERT_TRUE(eventually([&] { return events(k).size() == 1; }));
    const long wall[4] = {-3600, 86400, -86400 * 30, 0};   // s: back an hour, forward a day, ...
    for (int i = 0; i < 4; i++) {
        g_testWallOffsetUs = wall[i] * 1000000LL;
        ASSERT_GT(fire_next(k, size_t(i + 2)), 0) << "copy " << i + 2;
    }
    expect_schedule(events(k));
}

TEST_F(StackOnVirtualTime, AcknowledgementAfterTheSecondCopyStopsTheRest)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::Faults f;
    f.withhold_acks = true;
    k.set_faults(f);
    ASSERT_EQ(0, send_event(0x1003));
    ASSERT_TRUE(eventually([&] { return events(k).size() == 1; }));
    f.withhold_acks = false;
    k.set_faults(f);
    ASSERT_GT(fire_next(k, 2), 0);
    EXPECT_TRUE(eventually([] { return ptPktTxRBufCount() == 0 && ptTmrNextDueUs() < 0; }));
    bench_clock_advance_us(10 * 1000000);
    fence(k);
    auto copies = events(k);
    ASSERT_EQ(2u, copies.size());
    EXPECT_EQ(copies[0].seq, copies[1].seq);
}

TEST_F(StackOnVirtualTime, NakBringsAResendAtOnce)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::Faults f;
    f.nak_next = true;
    k.set_faults(f);
    ASSERT_EQ(0, send_event(0x1004));
    // The resend goes without the clock moving; its ACK ends the packet.
    ASSERT_TRUE(eventually([&] { return events(k).size() == 2; }));
    EXPECT_TRUE(eventually([] { return ptPktTxRBufCount() == 0 && ptTmrNextDueUs() < 0; }));
    bench_clock_advance_us(10 * 1000000);
    fence(k);
    auto copies = events(k);
    ASSERT_EQ(2u, copies.size());
    EXPECT_EQ(copies[0].t_us, copies[1].t_us);
    EXPECT_EQ(copies[0].seq, copies[1].seq);
}

TEST_F(StackOnVirtualTime, SecondReliablePacketWaitsBehindTheFirst)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::Faults f;
    f.withhold_acks = true;
    k.set_faults(f);
    ASSERT_EQ(0, send_event(0x2001));
    ASSERT_EQ(0, send_event(0x2002));
    ASSERT_TRUE(eventually([] { return ptPktTxRBufCount() == 2; }));
    fence(k);
    EXPECT_EQ(1u, events(k).size());
    // The first's resend at 300 ms is acknowledged and releases the second
    // at once.
    f.withhold_acks = false;
    k.set_faults(f);
    const i64 t0 = board_mono_us();
    const i64 at = fire_next(k, 3);
    EXPECT_EQ(RESEND_AT[0] * 1000, at - t0);
    auto seen = events(k);
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(0x01, seen[0].payload[3]);
    EXPECT_EQ(0x01, seen[1].payload[3]);
    EXPECT_EQ(0x02, seen[2].payload[3]);
    EXPECT_EQ(seen[1].t_us, seen[2].t_us);
    EXPECT_TRUE(eventually([] { return ptPktTxRBufCount() == 0 && ptTmrNextDueUs() < 0; }));
}

TEST_F(Stack, RepeatedOrderIsAcknowledgedAgainButQueuedOnce)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::Faults f;
    f.repeat_next = 1;
    k.set_faults(f);
    Bytes order = kest::message(0x11223344, 3, 0x10, {0x01, 0x01, 0x07});
    u16 seq = k.send_order(order);
    EXPECT_TRUE(eventually([&] { return acks_for(k, seq, PT_FLAG_ACK) >= 2; }));
    auto app = drain_app(k);
    EXPECT_EQ(2, acks_for(k, seq, PT_FLAG_ACK));
    ASSERT_EQ(1u, app.size());
    EXPECT_EQ(PROT_RX, app[0].sender);
    EXPECT_EQ(MPPPCmd, app[0].code);
    EXPECT_EQ(2u, app[0].sub);
    EXPECT_EQ(order, app[0].payload);
    EXPECT_EQ(18, pt_kest_version());
}

TEST_F(Stack, BadPacketsAreNakedAndDropped)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    struct Case {
        const char *what;
        int badChecksum, badMac;
        bool reliable;
        u8 sndr;
        int naks, acks;
        size_t queued;
    } const cases[] = {
        {"bad checksum", 1, 0, true, 0x21, 1, 0, 0},
        {"bad authenticator", 0, 1, true, 0x21, 1, 0, 0},
        {"bad checksum, unreliable", 1, 0, false, 0x21, 0, 0, 0},
        {"order from another sender type", 0, 0, true, 0x22, 0, 1, 0},
        {"good order", 0, 0, true, 0xA1, 0, 1, 1}, // bit 7 of the sender type is ignored
    };
    for (const Case &c : cases) {
        kest::Faults f;
        f.retransmit = false;
        f.corrupt_checksum_next = c.badChecksum;
        f.corrupt_mac_next = c.badMac;
        k.set_faults(f);
        k.clear();
        u16 seq = k.send(0x21, c.reliable ? 0x04 : 0x00, kest::message(1, 0, 0x10, {}), c.sndr);
        EXPECT_EQ(c.queued, drain_app(k).size()) << c.what;
        EXPECT_EQ(c.naks, acks_for(k, seq, PT_FLAG_NAK)) << c.what;
        EXPECT_EQ(c.acks, acks_for(k, seq, PT_FLAG_ACK)) << c.what;
    }
}

TEST_F(Stack, BundleGivesItsMessagesInOrder)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    std::vector<Bytes> inner;
    for (u8 i = 1; i <= 5; i++)
        inner.push_back(kest::message(i, i, 0x10 + i, Bytes(i, i)));
    k.send_order(kest::bundle(inner));
    auto app = drain_app(k);
    ASSERT_EQ(5u, app.size());
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(inner[i], app[i].payload) << i;

    // Inner lengths beyond the bundle: the messages that fit are queued,
    // nothing is read past the datagram.
    Bytes b = kest::bundle({inner[0], inner[1]});
    b[9 + inner[0].size() + 8] += 40; // the second claims 40 bytes more
    k.send_order(b);
    app = drain_app(k);
    ASSERT_EQ(1u, app.size());
    EXPECT_EQ(inner[0], app[0].payload);
}

TEST_F(Stack, OrdersAreQueuedInTheOrderTheyArrive)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::Faults f;
    f.reorder_next = true;
    k.set_faults(f);
    Bytes first = kest::message(1, 0, 0x10, {}), second = kest::message(2, 0, 0x10, {});
    k.send_order(first, false);
    k.send_order(second, false);
    auto app = drain_app(k);
    ASSERT_EQ(2u, app.size());
    EXPECT_EQ(second, app[0].payload);
    EXPECT_EQ(first, app[1].payload);
}

TEST_F(Stack, EchoRequestIsAnswered)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    Bytes ping = {'p', 'i', 'n', 'g', 0, 1};
    k.send(0x53, PT_FLAG_ECHO_REQ, ping);
    kest::Packet rep;
    ASSERT_TRUE(k.wait_for([](const kest::Packet &p) { return p.type == 0x54; }, 500, &rep));
    EXPECT_EQ(PT_FLAG_ECHO_REP, rep.flags);
    EXPECT_EQ(ping, rep.payload);
    EXPECT_TRUE(rep.valid());
    EXPECT_EQ(0xFFFF, rep.ref);
}

TEST_F(Stack, LossOfOneFifthEachWayLosesAndRepeatsNothing)
{
    constexpr int LINKS = 8, ORDERS = 1000, EVENT_EVERY = 5;
    std::vector<std::unique_ptr<kest::Link>> links;
    for (int i = 0; i < LINKS; i++) {
        links.push_back(std::make_unique<kest::Link>("127.0.0.2", (u16)(6001 + i), "127.0.0.1", 5588, 100 + i));
        kest::Faults f;
        f.drop_tx = 0.2;
        f.drop_rx = 0.2;
        f.max_tries = 20;
        links.back()->set_faults(f);
    }
    // The main loop: counts each order and answers every fifth with an event.
    std::atomic<bool> stop{false};
    std::map<u32, int> executed;
    std::vector<u32> eventsSent;
    std::atomic<size_t> eventCount{0};
    std::thread mainLoop([&] {
        PtMsgQMsg m;
        while (!stop) {
            if (ptMsgQReceive(appRx, m.b, sizeof m.b) <= 0) {
                sleep_ms(10);
                continue;
            }
            const u8 *p;
            u16 l;
            ptMsgQGetParamType3(m.b, nullptr, nullptr, nullptr, &p, &l);
            u32 id = (u32)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
            if (++executed[id] == 1 && id % EVENT_EVERY == 0) {
                send_event(id, 6001);
                eventsSent.push_back(id);
                eventCount++;
            }
        }
    });
    std::vector<std::thread> senders;
    for (int i = 0; i < LINKS; i++)
        senders.emplace_back([&, i] {
            for (int n = i; n < ORDERS; n += LINKS) {
                links[i]->send_order(kest::message((u32)n, 0, 0x10, {}));
                links[i]->wait_idle(30000);
            }
        });
    for (auto &t : senders)
        t.join();
    // Events drain behind each other to one destination.
    for (int i = 0; i < 600 && (ptPktTxRBufCount() != 0 || eventCount < ORDERS / EVENT_EVERY); i++)
        sleep_ms(100);
    sleep_ms(300);
    stop = true;
    mainLoop.join();

    ASSERT_EQ((size_t)ORDERS, executed.size());
    for (auto &e : executed)
        EXPECT_EQ(1, e.second) << "order " << e.first;
    // Each event arrives once unless all of its copies were lost.
    std::map<u32, int> arrived, copiesSeen;
    for (auto &p : links[0]->received()) {
        if (p.type != 0x22 || !p.valid())
            continue;
        u32 id = (u32)p.payload[0] << 24 | p.payload[1] << 16 | p.payload[2] << 8 | p.payload[3];
        if (!p.dropped)
            copiesSeen[id]++;
        if (!p.dropped && !p.dup)
            arrived[id]++;
    }
    for (u32 id : eventsSent) {
        if (copiesSeen[id] == 0)
            continue;
        EXPECT_EQ(1, arrived[id]) << "event " << id;
    }
    EXPECT_EQ((size_t)(ORDERS / EVENT_EVERY), eventsSent.size());
    EXPECT_GE(arrived.size(), eventsSent.size() - 2);
}

} // namespace

// The call-server simulator resends its own reliable packets as the board's
// stack does: at 300, 470, 660 and 870 ms, and gives them up at 1100 ms.
// A call server resending to a board that has just restarted has orders
// on the way while the stack starts: the receive thread answers the first
// of them at once, and it is acknowledged like any later one.
TEST(StackStart, OrdersArrivingWhileTheStackStartsAreAcknowledged)
{
    set_own_ip(htonl(BOARD_IP));
    const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    set_own_mac(mac);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        remove_stack_queues();
        kest::Link k("127.0.0.2", 5588, "127.0.0.1");
        ASSERT_TRUE(k.ok());
        kest::Faults f;
        f.retransmit = false;   // each order goes out once
        k.set_faults(f);
        // A new order whenever the last has had a millisecond for its
        // acknowledgement: at least one comes while the stack starts.
        bool acked = false;
        std::thread caller([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!acked && std::chrono::steady_clock::now() < end) {
                const size_t from = k.received().size();
                k.send_order(kest::message(0x10203040, 0, 0x1D, {}));
                acked = k.wait_for([](const kest::Packet &p) { return p.type == 0x12 && (p.flags & 0x01); }, 1,
                                   nullptr, from);
            }
        });
        const int started = ptKTSProtInitialize(0);
        caller.join();
        ASSERT_EQ(0, started);
        EXPECT_TRUE(acked);
        const size_t from = k.received().size();
        const u16 seq = k.send_order(kest::message(0x10203040, 0, 0x1D, {}));
        EXPECT_TRUE(k.wait_for([&](const kest::Packet &p) { return p.type == 0x12 && p.ref == seq; }, 5000,
                               nullptr, from));
        ptKTSProtTerminate();
    }
}

// The copies are timed by the kernel's stamps of arrival, which are the
// simulator's sends. Each may come late, and the ones after it with it, by
// as long as the simulator's thread waited for a CPU; a first copy sent
// late makes the others look early by as much. So beyond 60 ms late and
// not early, a copy may be off by the CPU wait of this process's threads
// (the test's, which sends the first, and the simulator's).
TEST(KestSim, ResendsAnUnacknowledgedPacketOnTheBoardsSchedule)
{
    int board = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(board, 0);
    int on = 1;
    ASSERT_EQ(0, setsockopt(board, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7F000003);
    ASSERT_EQ(0, bind(board, (sockaddr *)&a, sizeof a));
    socklen_t al = sizeof a;
    ASSERT_EQ(0, getsockname(board, (sockaddr *)&a, &al));
    kest::Link k("127.0.0.2", 0, "127.0.0.3", ntohs(a.sin_port));
    const auto waits0 = test_time::cpu_waits();
    k.send_order(kest::message(1, 0, 0x10, {1, 1, 1}));
    std::vector<long> at; // ms from the first copy
    long long first_ns = 0;
    auto take = [&](int flags) {
        u8 buf[2048];
        alignas(cmsghdr) u8 ctl[CMSG_SPACE(sizeof(timespec))];
        iovec iov{buf, sizeof buf};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = ctl;
        mh.msg_controllen = sizeof ctl;
        if (recvmsg(board, &mh, flags) <= 0)
            return false;
        long long ns = -1;
        for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec ts;
                std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                ns = (long long)ts.tv_sec * 1000000000 + ts.tv_nsec;
            }
        EXPECT_GE(ns, 0) << "no stamp of arrival";
        if (at.empty())
            first_ns = ns;
        at.push_back((long)((ns - first_ns) / 1000000));
        return true;
    };
    // Every copy is in once the packet is given up and five have come.
    test_time::Deadline deadline(5000);
    bool given_up = false;
    while (!(given_up && at.size() >= 5) && !deadline.passed()) {
        given_up = k.wait_idle(0);
        pollfd p = {board, POLLIN, 0};
        if (poll(&p, 1, 50) == 1)
            take(0);
    }
    while (take(MSG_DONTWAIT)) {
    }
    const long waited = (long)(test_time::waited_ns(waits0, test_time::cpu_waits()) / 1000000);
    EXPECT_TRUE(given_up);
    close(board);
    const long want[] = {0, 300, 470, 660, 870};
    ASSERT_EQ(5u, at.size());
    for (int i = 0; i < 5; i++) {
        EXPECT_GE(at[i], want[i] - waited) << i << " (CPU wait " << waited << " ms)";
        EXPECT_LT(at[i], want[i] + 60 + waited) << i << " (CPU wait " << waited << " ms)";
    }
}
