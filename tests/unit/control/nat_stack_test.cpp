// NAT discovery and the parameter protocol through the whole stack on
// loopback: the board at 127.0.0.1, the call-server simulator (as NAT server
// or management peer) at 127.0.0.2, a third party at 127.0.0.3.
#include "board/clock.h"
#include "control/ptstack/paramstate.h"
#include "control/ptstack/natstate.h"
#include "control/ptstack/natcli.h"
#include "control/ptstack/paramproto.h"
#include "control/ptstack/ptstack.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/startup.h"
#include "sim/kest/natpeer.h"
#include "tests/unit/ptstack/stack_queues.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using kest::Bytes;
constexpr u32 BOARD_IP = 0x7F000001;
constexpr u32 PEER_IP = 0x7F000002;
constexpr u32 THIRD_IP = 0x7F000003;
const std::array<u8, 6> BOARD_MAC = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

i64 now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool wait_state(u32 want, int ms)
{
    for (int i = 0; i < ms / 5; i++) {
        if (ptPktCmnGetSTUNProcState() == want)
            return true;
        sleep_ms(5);
    }
    return ptPktCmnGetSTUNProcState() == want;
}

// The board answers a request that ends the parameter session before it
// ends the session on its receive thread: the session is over soon after.
bool session_ended(int ms = 1000)
{
    for (int i = 0; i < ms / 5; i++) {
        if (param_state().session_id == 0 && param_state().dst_ip == 0)
            return true;
        sleep_ms(5);
    }
    return param_state().session_id == 0 && param_state().dst_ip == 0;
}

const Bytes FENCE = {'f', 'e', 'n', 'c', 'e'};

// On virtual time: moves the clock two seconds on, past every resend of a
// packet sent before (the last goes at 870 ms), and returns once the timers
// due by then have run and the board has answered an echo from `k` after
// what they sent.
void past_every_resend(kest::Link &k)
{
    bench_clock_advance_us(2 * 1000000);
    for (int i = 0; i < 1000; i++) {
        const i64 due = ptTmrNextDueUs();
        if (due < 0 || due > board_mono_us())
            break;
        sleep_ms(1);
    }
    const size_t from = k.received().size();
    k.send(0x53, PT_FLAG_ECHO_REQ, FENCE);
    ASSERT_TRUE(k.wait_for([&](const kest::Packet &p) { return p.type == 0x54 && p.payload == FENCE; }, 5000,
                           nullptr, from));
}

class StackBase : public ::testing::Test {
protected:
    void start(u32 flags)
    {
        remove_stack_queues();
        set_own_ip(htonl(BOARD_IP));
        set_own_mac(BOARD_MAC.data());
        ASSERT_EQ(0, ptKTSProtInitialize(flags));
    }
    void TearDown() override { ptKTSProtTerminate(); }
};

// ---- the board as discovery client ----

class NatClient : public StackBase {
protected:
    void SetUp() override { start(1); }
};

TEST_F(NatClient, DiscoveryLearnsTheMappedAddressAndRegistrationCarriesIt)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    ASSERT_TRUE(k.ok());
    kest::NatServer srv(k);
    srv.mapped_ip = 0xCB007107; // 203.0.113.7, as a NAT would show the board
    srv.mapped_port = 40000;
    ASSERT_EQ(STUN_ST_IDLE, ptPktCmnGetSTUNProcState());
    ASSERT_EQ(0, ptPktCmnStartSTUNProc(0, PEER_IP, 5588));
    EXPECT_EQ(-1, ptPktCmnStartSTUNProc(0, PEER_IP, 5588)); // one run at a time
    ASSERT_TRUE(wait_state(STUN_ST_DONE, 2000));

    // The request as the server saw it.
    kest::Packet req;
    ASSERT_TRUE(k.wait_for([](const kest::Packet &p) { return p.type == 0x53; }, 100, &req));
    EXPECT_TRUE(req.valid());
    EXPECT_EQ(0x44, req.flags);
    EXPECT_EQ(0x28, req.sndr);
    const Bytes want = {0x01, 0x01, 0x01, 0x08, 0x00, 0x01, 0x15, 0xD4, 0x7F, 0x00, 0x00, 0x01,
                        0x02, 0x08, 0x00, 0x01, 0x15, 0xD4, 0x7F, 0x00, 0x00, 0x02};
    EXPECT_EQ(want, req.payload);

    u32 ip = 0;
    u16 port = 0;
    EXPECT_EQ(0, ptPktCmnGetSTUNCurMappedAddr(&ip, &port));
    EXPECT_EQ(0xCB007107u, ip);
    EXPECT_EQ(40000, port);
    EXPECT_EQ(0, ptPktCmnCheckSTUNRepPeerNATEnv());

    // Registration in remote mode takes the learned address.
    set_remote_mode(1);
    reg_state().mapped_ip = 0;
    reg_state().mapped_port = 0;
    reg_state().retry_ticks = 1;
    process_registration();
    EXPECT_EQ(0xCB007107u, reg_state().mapped_ip);
    EXPECT_EQ(40000, reg_state().mapped_port);
    u8 list[96];
    u16 n = build_kalip_regmsg(list, 0);
    Bytes l(list, list + n);
    const Bytes e76 = {76, 4, 0xCB, 0x00, 0x71, 0x07, 77, 2, 0x9C, 0x40};
    EXPECT_NE(l.end(), std::search(l.begin(), l.end(), e76.begin(), e76.end()));
    set_remote_mode(0);
}

TEST_F(NatClient, WithoutAnyAnswerTheRequestIsGivenUpAndRegistrationGoesWithout)
{
    // Nothing listens at the server's address: five sends, then give-up.
    kest::Link third("127.0.0.3", 5599, "127.0.0.1");
    third.set_faults([] { kest::Faults f; f.withhold_acks = true; return f; }());
    i64 t0 = now_ms();
    ASSERT_EQ(0, ptPktCmnStartSTUNProc(0, THIRD_IP, 5599));
    EXPECT_EQ(-1, ptPktCmnGetSTUNCurMappedAddr(nullptr, nullptr));
    ASSERT_TRUE(wait_state(STUN_ST_TIMEOUT, 3000));
    i64 took = now_ms() - t0;
    EXPECT_GE(took, 1000);
    EXPECT_LT(took, 2500); // well before the 4 s time-out
    EXPECT_EQ(STUN_ST_TIMEOUT, ptPktCmnGetSTUNStepState(0));
    int copies = 0;
    for (auto &p : third.received())
        copies += p.type == 0x53;
    EXPECT_EQ(5, copies);
    EXPECT_EQ(0, ptPktCmnGetSTUNCurMappedAddr(nullptr, nullptr));

    set_remote_mode(1);
    reg_state().mapped_ip = 0x01020304;
    reg_state().mapped_port = 1;
    reg_state().retry_ticks = 1;
    set_kest_ip(htonl(THIRD_IP));
    process_registration(); // clears, starts again and registers without
    EXPECT_EQ(0u, reg_state().mapped_ip);
    EXPECT_EQ(STUN_ST_RUNNING, ptPktCmnGetSTUNProcState());
    u8 list[96];
    u16 n = build_kalip_regmsg(list, 0);
    for (u16 i = 0; i + 1 < n; i += (u16)(2 + list[i + 1]))
        EXPECT_NE(76, list[i]);
    set_remote_mode(0);
}

TEST_F(NatClient, ChangePortStepWithoutAnswerEndsDoneAfterItsTimeOut)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::NatServer srv(k);
    ASSERT_EQ(0, ptPktCmnStartSTUNProc(1, PEER_IP, 5588));
    // The first answer sets the mapped address and sends the change-port request.
    kest::Packet second;
    ASSERT_TRUE(k.wait_for(
        [](const kest::Packet &p) {
            kest::NatMsg m;
            return p.type == 0x53 && kest::parse_nat(p.payload, &m) && m.find(66);
        },
        2000, &second));
    kest::NatMsg m;
    kest::parse_nat(second.payload, &m);
    EXPECT_EQ((Bytes{0x00, 0x02}), *m.find(66));
    EXPECT_EQ(4, stun_client().step);
    i64 t0 = now_ms();
    ASSERT_TRUE(wait_state(STUN_ST_DONE, 6000));
    EXPECT_GE(now_ms() - t0, 3500);
    EXPECT_EQ(STUN_ST_TIMEOUT, ptPktCmnGetSTUNStepState(4));
    u32 ip = 0;
    EXPECT_EQ(0, ptPktCmnGetSTUNCurMappedAddr(&ip, nullptr));
    EXPECT_EQ(BOARD_IP, ip);
}

TEST_F(NatClient, ErrorResponseOrMalformedResponseFailsTheRun)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    struct Case {
        const char *what;
        Bytes msg;
        u16 code;
    } cases[] = {
        {"error code 8",
         kest::nat_message(3, {kest::nat_addr(1, PEER_IP, 5588), kest::nat_addr(2, BOARD_IP, 5588),
                               kest::nat_u16(132, 8)}),
         8},
        {"no mapped address",
         kest::nat_message(2, {kest::nat_addr(1, PEER_IP, 5588), kest::nat_addr(130, 0, 6254)}), 0},
        {"mapped address cut short",
         kest::nat_message(2, {kest::nat_addr(1, PEER_IP, 5588), kest::nat_addr(130, 0, 6254),
                               Bytes{129, 8, 0, 1, 0x9C, 0x40}}),
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        stun_client().mapped_ip = 0x0A0A0A0A;
        ASSERT_EQ(0, ptPktCmnStartSTUNProc(0, 0x7F000009, 5588)); // nobody answers there
        k.send(0x54, 0x44, c.msg);
        ASSERT_TRUE(wait_state(STUN_ST_TIMEOUT, 1000));
        EXPECT_EQ(STUN_ST_FAILED, ptPktCmnGetSTUNStepState(0));
        EXPECT_EQ(c.code, stun_client().error_code);
        EXPECT_EQ(0u, stun_client().mapped_ip);
        ASSERT_TRUE(k.wait_idle(2000));
        // Let the unanswered request be given up before the next run.
        for (int i = 0; i < 400 && ptPktTxRBufCount(); i++)
            sleep_ms(5);
    }
}

// ---- the board as discovery server ----

class NatServe : public StackBase {
protected:
    void SetUp() override { start(1); }
    // Sends a binding request from the peer and returns the board's answer.
    bool ask(kest::Link &k, const std::vector<Bytes> &el, kest::Packet *ans, kest::NatMsg *m)
    {
        std::size_t from = k.received().size();
        k.send(0x53, 0x44, kest::nat_message(1, el));
        if (!k.wait_for([](const kest::Packet &p) { return p.type == 0x54; }, 1000, ans, from))
            return false;
        return kest::parse_nat(ans->payload, m);
    }
};

TEST_F(NatServe, AnswersBindingChangePortAndRefusals)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    const Bytes src = kest::nat_addr(1, PEER_IP, 5588);
    const Bytes dst = kest::nat_addr(2, BOARD_IP, 5588);
    struct Case {
        const char *what;
        std::vector<Bytes> el;
        u8 type;       // 2 response, 3 error response
        u16 code;      // of an error response
        u16 fromPort;  // the board's port the answer came from
    } cases[] = {
        {"plain", {src, dst}, 2, 0, 5588},
        {"change port", {src, dst, kest::nat_u16(66, 2)}, 2, 0, 6254},
        {"no source", {dst}, 3, 2, 5588},
        {"change address, no second server", {src, dst, kest::nat_u16(66, 1)}, 3, 8, 5588},
        {"unknown change bits", {src, dst, kest::nat_u16(66, 4)}, 3, 4, 5588},
        {"response to the board itself", {src, dst, kest::nat_addr(65, BOARD_IP, 5588)}, 3, 4, 5588},
        {"no source, bad change bits", {dst, kest::nat_u16(66, 6)}, 3, 6, 5588},
        {"source cut short", {dst, Bytes{1, 8, 0, 1, 0x15}}, 3, 2, 5588},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        kest::Packet ans;
        kest::NatMsg m;
        ASSERT_TRUE(ask(k, c.el, &ans, &m));
        EXPECT_TRUE(ans.valid());
        EXPECT_EQ(0x44, ans.flags);
        EXPECT_EQ(c.fromPort, ans.src_port);
        ASSERT_EQ(c.type, m.type);
        u32 ip = 0;
        u16 port = 0;
        ASSERT_TRUE(m.addr(1, &ip, &port));
        EXPECT_EQ(BOARD_IP, ip);
        ASSERT_TRUE(m.addr(2, &ip, &port));
        EXPECT_EQ(PEER_IP, ip);
        if (c.type == 2) {
            ASSERT_TRUE(m.addr(129, &ip, &port));
            EXPECT_EQ(PEER_IP, ip);
            EXPECT_EQ(5588, port);
            ASSERT_TRUE(m.addr(130, &ip, &port));
            EXPECT_EQ(0u, ip);
            EXPECT_EQ(6254, port);
            EXPECT_EQ(nullptr, m.find(131));
        } else {
            ASSERT_NE(nullptr, m.find(132));
            EXPECT_EQ((Bytes{(u8)(c.code >> 8), (u8)c.code}), *m.find(132));
        }
        // The request's sender is noted only beside its source element.
        EXPECT_EQ((c.code & 2) ? 0u : PEER_IP, stun_client().req_sock_ip);
        ASSERT_TRUE(k.wait_idle(2000));
    }
}

class NatServeOnVirtualTime : public NatServe {
protected:
    void SetUp() override
    {
        bench_clock_virtual();
        NatServe::SetUp();
    }
};

TEST_F(NatServeOnVirtualTime, AnswerToANamedThirdAddressGoesOnce)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::Link third("127.0.0.3", 7000, "127.0.0.1");
    kest::Faults f;
    f.withhold_acks = true;
    third.set_faults(f);
    k.send(0x53, 0x44, kest::nat_message(1, {kest::nat_addr(1, PEER_IP, 5588),
                                             kest::nat_addr(2, BOARD_IP, 5588),
                                             kest::nat_addr(65, THIRD_IP, 7000)}));
    kest::Packet ans;
    ASSERT_TRUE(third.wait_for([](const kest::Packet &p) { return p.type == 0x54; }, 1000, &ans));
    EXPECT_TRUE(ans.valid());
    EXPECT_EQ(0x40, ans.flags); // not reliable: never resent
    kest::NatMsg m;
    ASSERT_TRUE(kest::parse_nat(ans.payload, &m));
    u32 ip = 0;
    u16 port = 0;
    ASSERT_TRUE(m.addr(129, &ip, &port));
    EXPECT_EQ(PEER_IP, ip);
    ASSERT_TRUE(m.addr(131, &ip, &port));
    EXPECT_EQ(THIRD_IP, ip);
    EXPECT_EQ(7000, port);
    past_every_resend(third);
    int n = 0;
    for (auto &p : third.received())
        n += p.type == 0x54 && p.payload != FENCE;
    EXPECT_EQ(1, n);
    for (auto &p : k.received())
        EXPECT_NE(0x54, p.type);
}

class NatOff : public StackBase {
protected:
    void SetUp() override { start(0); }
};

TEST_F(NatOff, DisabledClientIgnoresNatMessages)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    k.send(0x53, 0x44, kest::nat_message(1, {kest::nat_addr(1, PEER_IP, 5588)}));
    ASSERT_TRUE(k.wait_idle(2000)); // acknowledged
    sleep_ms(100);
    for (auto &p : k.received())
        EXPECT_NE(0x54, p.type);
}

// ---- parameter protocol ----

class Param : public StackBase {
protected:
    void SetUp() override { start(0); }
    static kest::ParamHdr to_board(u16 sid, u32 srcIp)
    {
        kest::ParamHdr h;
        h.session = sid;
        h.dst_type = 0x0528;
        h.dst_mac = BOARD_MAC;
        h.dst_ip = BOARD_IP;
        h.src_type = 0x0133;
        h.src_mac = {0x02, 0, 0, 0, 0, (u8)srcIp};
        h.src_ip = srcIp;
        return h;
    }
    // Sends a request from the link (unicast answer asked) and waits for the
    // board's answer; false when none comes.
    bool ask(kest::Link &k, u8 code, const kest::ParamHdr &h, u8 *status, kest::ParamHdr *rh,
             const std::vector<Bytes> &extra = {}, u8 *rcode = nullptr, kest::Packet *raw = nullptr)
    {
        std::size_t from = k.received().size();
        k.send(0x53, 0x44, kest::param_message(code, h, 1, extra));
        kest::Packet ans;
        if (!k.wait_for([](const kest::Packet &p) { return p.type == 0x54; }, 1500, &ans, from))
            return false;
        u8 c, st;
        kest::ParamHdr tmp;
        if (!kest::parse_param(ans.payload, &c, rh ? rh : &tmp, &st, status))
            return false;
        EXPECT_EQ(33, st);
        EXPECT_EQ(code == 0x11 ? 0x14 : code == 0x21 ? 0x24 : code == 0x22 ? 0x28
                  : code == 0x41 ? 0x44 : 0x48, c);
        if (rcode)
            *rcode = c;
        if (raw)
            *raw = ans;
        return true;
    }
    // True when a request gets no answer within a short while.
    bool no_answer(kest::Link &k, u8 code, const kest::ParamHdr &h)
    {
        std::size_t from = k.received().size();
        k.send(0x53, 0x44, kest::param_message(code, h, 1));
        return !k.wait_for([](const kest::Packet &p) { return p.type == 0x54; }, 300, nullptr, from);
    }
};

TEST_F(Param, PresenceIsAnsweredByUnicastOnlyWhenAsked)
{
    kest::Link k("127.0.0.2", 5588, "127.0.0.1");
    kest::ParamHdr any;
    any.src_type = 0x0133;
    any.src_ip = PEER_IP;
    u8 st = 9;
    kest::ParamHdr rh;
    kest::Packet raw;
    ASSERT_TRUE(ask(k, 0x11, any, &st, &rh, {}, nullptr, &raw));
    EXPECT_EQ(0, st);
    EXPECT_EQ(0x44, raw.flags);
    EXPECT_EQ(PEER_IP, rh.dst_ip);
    EXPECT_EQ(0x0133, rh.dst_type);
    EXPECT_EQ(0x0528, rh.src_type);
    EXPECT_EQ(BOARD_IP, rh.src_ip);

    // Device-type patterns: application 40 and CPU configuration 1 fit, 41 does not.
    struct Case {
        u16 type;
        bool answered;
    } cases[] = {{0x0028, true}, {0x0400, true}, {0x0029, false}, {0x0800, false}, {0x0628, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        kest::ParamHdr h = any;
        h.dst_type = c.type;
        if (c.answered)
            EXPECT_TRUE(ask(k, 0x11, h, &st, nullptr));
        else
            EXPECT_TRUE(no_answer(k, 0x11, h));
    }
    // Without the unicast flag the answer goes to the group, not to the peer.
    std::size_t from = k.received().size();
    k.send(0x53, 0x44, kest::param_message(0x11, any, 0));
    EXPECT_FALSE(k.wait_for([](const kest::Packet &p) { return p.type == 0x54; }, 200, nullptr, from));
}

TEST_F(Param, SessionHeldByOnePeerRefusesASecond)
{
    kest::Link a("127.0.0.2", 5588, "127.0.0.1");
    kest::Link b("127.0.0.3", 5588, "127.0.0.1");
    u8 st = 9;
    kest::ParamHdr rh;
    ASSERT_TRUE(ask(a, 0x21, to_board(0x1234, PEER_IP), &st, &rh));
    EXPECT_EQ(0, st);
    EXPECT_EQ(0x1234, rh.session);
    EXPECT_EQ(PEER_IP, rh.dst_ip);
    EXPECT_EQ(0x1234, param_state().session_id);

    ASSERT_TRUE(ask(b, 0x21, to_board(0x5555, THIRD_IP), &st, &rh));
    EXPECT_EQ(1, st);
    EXPECT_EQ(0x5555, rh.session);
    EXPECT_EQ(THIRD_IP, rh.dst_ip);
    EXPECT_EQ(0x1234, param_state().session_id);
    EXPECT_EQ(PEER_IP, param_state().dst_ip);

    // Presence from the outsider is refused while the session stands.
    ASSERT_TRUE(ask(b, 0x11, to_board(0, THIRD_IP), &st, nullptr));
    EXPECT_EQ(1, st);
    // The holder starting the same session again is accepted.
    ASSERT_TRUE(ask(a, 0x21, to_board(0x1234, PEER_IP), &st, nullptr));
    EXPECT_EQ(0, st);

    // A request to another board's MAC is not this board's business.
    kest::ParamHdr other = to_board(0x1234, PEER_IP);
    other.dst_mac[5] = 0x56;
    EXPECT_TRUE(no_answer(a, 0x22, other));

    // Ending with a wrong session id is refused and changes nothing.
    ASSERT_TRUE(ask(a, 0x22, to_board(0x1235, PEER_IP), &st, nullptr));
    EXPECT_EQ(1, st);
    EXPECT_EQ(0x1234, param_state().session_id);
    ASSERT_TRUE(ask(a, 0x22, to_board(0x1234, PEER_IP), &st, &rh));
    EXPECT_EQ(0, st);
    EXPECT_EQ(0x1234, rh.session);
    EXPECT_TRUE(session_ended());
    // Now the other peer may open one.
    ASSERT_TRUE(ask(b, 0x21, to_board(0x5555, THIRD_IP), &st, nullptr));
    EXPECT_EQ(0, st);
}

TEST_F(Param, ValuesAreServedInsideTheSessionAndAFailedSetEndsIt)
{
    kest::Link a("127.0.0.2", 5588, "127.0.0.1");
    kest::Link b("127.0.0.3", 5588, "127.0.0.1");
    u8 st = 9;
    kest::ParamHdr rh;
    ASSERT_TRUE(ask(a, 0x21, to_board(0x0042, PEER_IP), &st, nullptr));

    // Outside the session neither set nor get is answered.
    EXPECT_TRUE(no_answer(b, 0x41, to_board(0x0042, THIRD_IP)));
    EXPECT_TRUE(no_answer(b, 0x42, to_board(0x0042, THIRD_IP)));
    EXPECT_TRUE(no_answer(a, 0x42, to_board(0x0043, PEER_IP)));
    // The session's own peer reads (no common values: none come back).
    ASSERT_TRUE(ask(a, 0x42, to_board(0x0042, PEER_IP), &st, &rh));
    EXPECT_EQ(0, st);
    EXPECT_EQ(0x0042, rh.session);
    // A set without values succeeds and keeps the session.
    ASSERT_TRUE(ask(a, 0x41, to_board(0x0042, PEER_IP), &st, nullptr));
    EXPECT_EQ(0, st);
    EXPECT_EQ(0x0042, param_state().session_id);
    // A set of a value the board does not have fails and ends the session.
    ASSERT_TRUE(ask(a, 0x41, to_board(0x0042, PEER_IP), &st, &rh, {kest::tlv(65, {1, 2})}));
    EXPECT_EQ(1, st);
    EXPECT_EQ(0x0042, rh.session);
    EXPECT_EQ(PEER_IP, rh.dst_ip);
    EXPECT_TRUE(session_ended());
    EXPECT_TRUE(no_answer(a, 0x42, to_board(0x0042, PEER_IP)));
}

class ParamOnVirtualTime : public Param {
protected:
    void SetUp() override
    {
        bench_clock_virtual();
        Param::SetUp();
    }
};

TEST_F(ParamOnVirtualTime, UnicastAnswerToAnotherAddressThanTheSenderGoesOnce)
{
    kest::Link a("127.0.0.2", 5588, "127.0.0.1");
    kest::Link third("127.0.0.3", 5588, "127.0.0.1");
    kest::Faults f;
    f.withhold_acks = true;
    third.set_faults(f);
    // The peer names the third party as the requester.
    a.send(0x53, 0x44, kest::param_message(0x11, to_board(0, THIRD_IP), 1));
    kest::Packet ans;
    ASSERT_TRUE(third.wait_for([](const kest::Packet &p) { return p.type == 0x54; }, 1000, &ans));
    EXPECT_EQ(0x40, ans.flags);
    past_every_resend(third);
    int n = 0;
    for (auto &p : third.received())
        n += p.type == 0x54 && p.payload != FENCE;
    EXPECT_EQ(1, n);
}

} // namespace
