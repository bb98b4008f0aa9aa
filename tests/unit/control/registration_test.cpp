// Registration: the element list, the retry schedule, the keep-alive
// watches, the loss of the link and the reboot after too many losses.
#include "fixture.h"
#include "control/regstate.h"

#include <arpa/inet.h>

#include "board/reboot.h"
#include "runtime/config.h"

namespace {

// Checks registration by calling its step functions directly, one call per tick, and reading the
// messages they queue. Counters in the shared registration state decide when an attempt, a poll or
// a loss falls due, so tests either run thousands of steps or set a counter one short of its
// limit. The fixture fixes addresses and modes first, which makes the element lists comparable
// byte by byte. A reboot is replaced by a thrown exception, which lets the loss test see it and go
// on.
struct Rebooted {};
// Throwing leaves the code under test at the point of the reboot, so nothing after that call runs,
// just as with a real one.
void FakeReboot() { throw Rebooted{}; }

// Clears the counters that outlive a test. The registration flags are not touched here; tests that
// need a registered board set them themselves.
class Registration : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        set_own_mac(mac);
        set_own_ip(inet_addr("10.10.10.246"));
        set_kest_ip(inet_addr("10.10.10.2"));
        set_router_ip(inet_addr("10.10.10.1"));
        set_remote_mode(0);
        set_direct_send_mode(1);
        set_dhcp_mode(0);
        reg_state().mapped_ip = 0;
        reg_state().reset_cause = 0;
        reg_state().retries = 0;
        reg_state().kesp_polls = 0;
        reg_state().event_polls = 0;
    }

    // Sub-messages (1 unicast, 3 group) and messages the board queued.
    std::vector<std::pair<u32, std::vector<u8>>> Sent()
    {
        // Reading empties the queue, so each call returns just what was sent since the previous
        // one. Messages that are not of type 3, or have no second data part, are dropped.
        std::vector<std::pair<u32, std::vector<u8>>> out;
        u8 buf[1024];
        while (ptMsgQReceive(events, buf, sizeof buf) > 0) {
            u32 sub = 0;
            const u8 *p1 = nullptr, *p2 = nullptr;
            u16 l1 = 0, l2 = 0;
            if (ptMsgQGetParamType3(buf, &sub, &p1, &l1, &p2, &l2) == 0 && p2)
                out.push_back({sub, std::vector<u8>(p2, p2 + l2)});
        }
        return out;
    }
};

TEST_F(Registration, LocalElementListByHand)
{
    u8 list[96];
    const u16 n = build_kalip_regmsg(list, 0);
    const std::vector<u8> want = {
        0x01, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,   // MAC
        0x02, 0x04, 0x0A, 0x0A, 0x0A, 0xF6,               // own address
        0x06, 0x01, 0x07,
        0x07, 0x02, 0x15, 0xD4,                           // port 5588
        0x08, 0x01, 0x08,
        0x1B, 0x01, 0x00,
        0x2C, 0x04, 0x01, 0x14, 0x02, 0x14,
        0x32, 0x01, 0x00,                                 // reset cause
        0x43, 0x01, 0x08,
        0x0C, 0x04, '6', '0', 'B', 'e',                   // "6.0Be" without its point
        0x0E, 0x04, 0x00, 0x00, 0x00, 0x00,               // flags
        0x56, 0x01, 0x19,
        0x24, 0x04, 0x0A, 0x0A, 0x0A, 0x02,               // call server
        0x38, 0x04, 0x0A, 0x0A, 0x0A, 0x01,               // router
    };
    EXPECT_EQ(std::vector<u8>(list, list + n), want);
}

TEST_F(Registration, FlagsAndRemoteForm)
{
    u8 list[96];
    set_dhcp_mode(1);
    set_direct_send_mode(0);
    EXPECT_EQ(build_kalip_regmsg(list, 3), 66);
    // DHCP on and direct sending off give flags 3, where the opposite settings give 0 in the local
    // list above.
    const u8 flags[6] = {0x0E, 0x04, 0x00, 0x00, 0x00, 0x03};
    EXPECT_EQ(memcmp(list + 45, flags, 6), 0);
    // The second argument ends up as the reset cause. The elements before it take 8+6+3+4+3+3+6 =
    // 33 bytes, and its code and length two more, so the value is at 35.
    EXPECT_EQ(list[35], 3);

    set_remote_mode(1);
    // Three bytes shorter than the local form: the 3-byte element 63 now stands at offset 45,
    // where the 6-byte flags element began.
    EXPECT_EQ(build_kalip_regmsg(list, 0), 63);
    const u8 remote[3] = {63, 1, 2};
    EXPECT_EQ(memcmp(list + 45, remote, 3), 0);

    // A NAT-mapped address adds elements 76, 77 and 9.
    reg_state().mapped_ip = 0xC0A80105;
    reg_state().mapped_port = 0x1234;
    reg_state().kest_in_nat = 1;
    // The 63 bytes of the remote form plus 6 for the address, 4 for the port and 3 for element 9.
    EXPECT_EQ(build_kalip_regmsg(list, 0), 76);
    const u8 nat[13] = {76, 4, 0xC0, 0xA8, 0x01, 0x05, 77, 2, 0x12, 0x34, 9, 1, 1};
    EXPECT_EQ(memcmp(list + 48, nat, 13), 0);
}

struct ScheduleCase {
    const char *name;
    u8 remote;
    std::vector<std::pair<int, u32>> attempts;   // tick, sub-message
};

class Schedule : public Registration, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(Schedule, AttemptTicksAndKindsOfEachMode)
{
    const ScheduleCase &c = GetParam();
    set_remote_mode(c.remote);
    reg_state().retry_ticks = 300;
    std::vector<std::pair<int, u32>> seen;
    // The run ends at the last listed attempt. An extra attempt before it shows up as a mismatch;
    // later ones are not looked at.
    const int last = c.attempts.back().first;
    for (int tick = 1; tick <= last; tick++) {
        process_registration();
        for (auto &m : Sent()) {
            EXPECT_EQ(m.second[KLP_CODE], 0x1F);
            const u8 fe[4] = {0xFE, 0xFE, 0xFE, 0xFE};
            EXPECT_EQ(memcmp(m.second.data(), fe, 4), 0);
            seen.push_back({tick, m.first});
        }
    }
    EXPECT_EQ(seen, c.attempts);
}

// Local gaps grow from 4000 to 5000 to 6000 ticks, with two group attempts between unicast ones.
// Remote mode stays with unicast every 500 ticks.
INSTANTIATE_TEST_SUITE_P(
    Modes, Schedule,
    ::testing::Values(
        ScheduleCase{"local_direct", 0, {{300, 1}, {4300, 3}, {9300, 3}, {15300, 1}}},
        ScheduleCase{"remote", 1, {{300, 1}, {800, 1}, {1300, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Registration, OwnPollsThenLossAndRegistrationWithCause3)
{
    reg_state().callid_set = 1;
    reg_state().cadence_set = 1;
    std::vector<int> polls;
    // The call server's count is left at zero, so the board's own polls run. They go out every
    // 2000 ticks, and at 8000 the loss takes the place of a fourth poll.
    for (int tick = 1; tick <= 8000; tick++) {
        process_polling();
        for (auto &m : Sent()) {
            if (m.second[KLP_CODE] == 0x1D) {
                polls.push_back(tick);
                const std::vector<u8> data(m.second.begin() + 9, m.second.end());
                EXPECT_EQ(data, (std::vector<u8>{0xAA, 0x01, 0x01}));
            } else {
                EXPECT_EQ(tick, 8000);
                EXPECT_EQ(m.second[KLP_CODE], 0x1F);
                EXPECT_EQ(m.first, 1u) << "unicast";
                // The 9-byte header, then offset 35 in the element list, where the reset cause has
                // its value.
                EXPECT_EQ(m.second[9 + 35], 3) << "reset cause 3";
            }
        }
    }
    EXPECT_EQ(polls, (std::vector<int>{2000, 4000, 6000}));
    EXPECT_EQ(reg_state().retries, 1);
    EXPECT_EQ(reg_state().event_polls, 0);
    EXPECT_EQ(reg_state().reset_cause, 3);
}

TEST_F(Registration, AnswerRestartsTheOwnPollCount)
{
    reg_state().cadence_set = 1;
    // Goes past the first poll at 2000, so the count stands at 3000 when the answer arrives.
    for (int i = 0; i < 3000; i++)
        process_polling();
    u8 answer[3] = {0xAA, 0x01, 0x01};
    Cmd_Polling(0, answer, 3);
    EXPECT_EQ(reg_state().event_polls, 0);
    Sent();
    // One step short of a loss if counted from the answer. Had the old count gone on from 3000,
    // the loss would come after 5000 of these steps.
    for (int i = 0; i < 7999; i++)
        process_polling();
    for (auto &m : Sent())
        EXPECT_EQ(m.second[KLP_CODE], 0x1D) << "no loss before 8000 since the answer";
}

TEST_F(Registration, CallServerPollGapLosesTheLinkAt14000)
{
    reg_state().cadence_set = 1;
    Cmd_Polling(2, nullptr, 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second[KLP_CODE], 0x1D);
    EXPECT_EQ(sent[0].second.size(), 9u) << "a poll answer carries no data";
    EXPECT_EQ(reg_state().kesp_polls, 1);
    // The poll set the count to 1, so these steps bring it to 13999 and the single step below
    // reaches 14000.
    for (int i = 0; i < 13998; i++)
        process_polling();
    EXPECT_TRUE(Sent().empty()) << "own polls stop once the call server polls";
    process_polling();
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second[KLP_CODE], 0x1F);
    // Restarts at 1 and not at 0, which would mean that the call server has never polled and would
    // bring the own polls back.
    EXPECT_EQ(reg_state().kesp_polls, 1);
}

// Ten losses each register again with cause 3; the eleventh reboots with
// cause "33" and the path in the reset history. Both watches count alike.
struct LossPath {
    const char *name;
    bool kestPolled;        // the call server had polled: its 14000-tick watch
    const char *reason;
};

class LossCount : public Registration, public ::testing::WithParamInterface<LossPath> {};

TEST_P(LossCount, EleventhLossReboots)
{
    ASSERT_EQ(ConfigParamInit(), 0);
    board_set_reboot_hook(FakeReboot);
    reg_state().callid_set = 1;
    reg_state().cadence_set = 1;
    // Puts the chosen watch one step before its limit, so each call is exactly one loss without
    // running thousands of ticks.
    auto lose = [&] {
        if (GetParam().kestPolled)
            reg_state().kesp_polls = 13999;
        else
            reg_state().event_polls = 7999;
        process_polling();
    };
    for (int loss = 1; loss <= 10; loss++) {
        ASSERT_NO_THROW(lose()) << "loss " << loss;
        auto sent = Sent();
        ASSERT_EQ(sent.size(), 1u) << "loss " << loss;
        EXPECT_EQ(sent[0].second[KLP_CODE], 0x1F);
        EXPECT_EQ(sent[0].first, 1u) << "unicast";
        EXPECT_EQ(sent[0].second[9 + 35], 3) << "reset cause 3";
        // The count goes up with every loss and nothing here resets it, as no registration
        // completes in between.
        EXPECT_EQ(reg_state().retries, loss);
        EXPECT_EQ(reg_state().cadence_set, 1) << "a loss keeps the registration flags";
    }
    EXPECT_THROW(lose(), Rebooted);
    // The hook is global; left in place, it would throw into later tests that reach a reboot.
    board_set_reboot_hook(nullptr);
    EXPECT_TRUE(Sent().empty()) << "no registration before the reboot";
    // Sets the parameters up again before reading, as a start after the reboot would.
    ASSERT_EQ(ConfigParamInit(), 0);
    char buf[128] = {0};
    ASSERT_EQ(ConfigGetParam("RESETCAUSE", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "33");
    ASSERT_EQ(ConfigGetParam("RESET_01", buf, sizeof buf), 0);
    // The history entry holds more than the path, so only a part of it is matched.
    EXPECT_NE(strstr(buf, GetParam().reason), nullptr) << buf;
}

INSTANTIATE_TEST_SUITE_P(Watches, LossCount,
                         ::testing::Values(LossPath{"own_polls", false, "  process_polling(2)"},
                                           LossPath{"kest_polls", true, "  process_polling(1)"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Registration, EndOfRegistrationClearsTheWatchOnlyOnEntry)
{
    reg_state().cadence_set = 0;
    reg_state().kesp_polls = 77;
    end_of_recv_cmd();
    EXPECT_EQ(reg_state().cadence_set, 1);
    EXPECT_EQ(reg_state().kesp_polls, 0);
    // A non-zero mark shows whether the second call, made with the flag already set, leaves a
    // running watch alone.
    reg_state().kesp_polls = 77;
    end_of_recv_cmd();
    EXPECT_EQ(reg_state().kesp_polls, 77);
}

} // namespace
