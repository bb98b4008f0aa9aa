// The older build's call-server link: poll supervision that reboots at
// once, the primary call server alone, the status reply without IE 127 and
// the router-MAC watch of the timed service.
#include "tests/unit/control/fixture.h"
#include "control/callidstate.h"
#include "control/regstate.h"
#include "tests/unit/runtime/netbench.h"

#include <arpa/inet.h>

#include <algorithm>

#include "board/reboot.h"
#include "control/boardorders.h"
#include "control/restart.h"
#include "runtime/config.h"

namespace {

// Calls the poll supervision, the order handlers and the timed service directly, and checks the
// messages sent, the stored reset cause and the registration state. A reboot is turned into an
// exception of this type, so a test can note the tick it came at and go on. The state is global,
// so the fixture sets addresses, modes and poll counts to known values before each test. The
// router tests also need a network peer and are skipped without the test namespaces.
struct Rebooted {};
// Throwing, rather than returning, keeps the code behind the reboot call from running on as if the
// board were still up.
void FakeReboot() { throw Rebooted{}; }

class OlderLink : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        ASSERT_EQ(ConfigParamInit(), 0);
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        set_own_mac(mac);
        set_own_ip(inet_addr("10.10.10.246"));
        set_kest_ip(inet_addr("10.10.10.2"));
        set_remote_mode(0);
        set_direct_send_mode(1);
        reg_state().kesp_polls = 0;
        reg_state().event_polls = 0;
        reg_state().retries = 0;
        board_set_reboot_hook(FakeReboot);
    }
    // The hook is global: left in place, it would throw into a later test that does not expect it.
    void TearDown() override { board_set_reboot_hook(nullptr); }

    // A key that cannot be read gives an empty string, so a missing entry fails the caller's
    // comparison.
    std::string Stored(const char *key)
    {
        char buf[128] = {};
        EXPECT_EQ(ConfigParamInit(), 0);
        return ConfigGetParam(key, buf, sizeof buf) == 0 ? buf : "";
    }
};

// Own polls by mode: the ticks they go out at, and whether the count of
// 10,000 reboots the board.
struct PollCase {
    const char *name;
    u8 remote;
    std::vector<int> polls;
    bool reboots;
};

void PrintTo(const PollCase &c, std::ostream *os) { *os << c.name; }

class OwnPolls : public OlderLink, public ::testing::WithParamInterface<PollCase> {};

TEST_P(OwnPolls, GoOutInRemoteModeOnlyAndTheCountOfTenThousandReboots)
{
    const PollCase &c = GetParam();
    set_remote_mode(c.remote);
    // With both flags set the board counts as registered, so polls are the only messages that may
    // appear.
    reg_state().callid_set = reg_state().cadence_set = 1;
    std::vector<int> polls;
    int rebooted_at = 0;
    // The loop runs 2,000 ticks past the limit to show that local mode does not reboot a little
    // later either; the first reboot ends it.
    for (int tick = 1; tick <= 12000 && !rebooted_at; tick++) {
        try {
            process_polling();
        } catch (const Rebooted &) {
            rebooted_at = tick;
        }
        // The messages are taken after each tick, the rebooting one included, so each poll is
        // booked on the tick that sent it.
        for (auto &m : SentMessages()) {
            ASSERT_EQ(m[KLP_CODE], 0x1D) << "tick " << tick << ": nothing but polls, no registration";
            EXPECT_EQ(std::vector<u8>(m.begin() + 9, m.end()), (std::vector<u8>{0xAA, 0x01, 0x01}));
            polls.push_back(tick);
        }
    }
    // Polls go out at multiples of 2,000, but the list ends at 8,000: at 10,000 the reboot comes
    // and no fifth poll is sent.
    EXPECT_EQ(polls, c.polls);
    if (c.reboots) {
        EXPECT_EQ(rebooted_at, 10000);
        EXPECT_EQ(Stored("RESETCAUSE"), "33");
        // The number in brackets tells the two reboots apart: 2 for the count of own polls, 1 for
        // a silent call server.
        EXPECT_NE(Stored("RESET_01").find("process_polling(2)"), std::string::npos);
    } else {
        EXPECT_EQ(rebooted_at, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OwnPolls,
                         ::testing::Values(PollCase{"remote", 1, {2000, 4000, 6000, 8000}, true},
                                           PollCase{"local", 0, {}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OlderLink, CallServerThatStopsPollingRebootsWithoutRegisteringAgain)
{
    reg_state().callid_set = reg_state().cadence_set = 1;
    Cmd_Polling(0, nullptr, 0);   // the call server's last poll
    // Drops anything the poll itself caused to be sent, so the check for no messages covers the
    // silent ticks only.
    SentMessages();
    // 9,998 ticks pass quietly after the last poll, and the next one, the 9,999th, must reboot.
    for (int i = 0; i < 9998; i++)
        ASSERT_NO_THROW(process_polling()) << "tick " << i + 1;
    EXPECT_THROW(process_polling(), Rebooted);
    EXPECT_TRUE(SentMessages().empty()) << "no registration, no poll";
    EXPECT_EQ(reg_state().retries, 0);
    EXPECT_EQ(Stored("RESETCAUSE"), "33");
    EXPECT_NE(Stored("RESET_01").find("process_polling(1)"), std::string::npos);
}

TEST_F(OlderLink, EveryEndOfOrdersRestartsThePollCount)
{
    reg_state().cadence_set = 1;   // registered already
    reg_state().kesp_polls = 5000;
    // The count falls from 5000 to 0 although the board is registered already, and the
    // registration flag stays as it was.
    end_of_recv_cmd();
    EXPECT_EQ(reg_state().kesp_polls, 0);
    EXPECT_EQ(reg_state().cadence_set, 1);
}

// A repeated call-id set goes on only when it names the primary call
// server; the second call server's address ends it.
TEST_F(OlderLink, RepeatedCallIdSetMustNameThePrimaryServer)
{
    snprintf(g_szLCMIpAddr, sizeof g_szLCMIpAddr, "10.10.10.3");
    reg_state().callid_set = 1;
    // The slot starts at 0 and the set carries 5, so the slot shows whether the handler went on or
    // stopped at the address.
    callid_state().env_slot = 0;
    // Element 36, its length 4, then the four address bytes; the second attempt differs in the
    // last byte only.
    std::vector<u8> ies = {36, 4, 10, 10, 10, 3};
    callid_set_ack(0, 5, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(callid_state().env_slot, 0) << "the set went no further";
    EXPECT_TRUE(SentMessages().empty());

    ies = {36, 4, 10, 10, 10, 2};
    callid_set_ack(0, 5, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(callid_state().env_slot, 5);
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][KLP_CODE], 0x00) << "the status reply";
}

TEST_F(OlderLink, RestartByAddressOfTheSecondServerIsIgnored)
{
    snprintf(g_szLCMIpAddr, sizeof g_szLCMIpAddr, "10.10.10.3");
    reg_state().callid_set = reg_state().cadence_set = 1;
    // Two elements in a row, each as number, length and value: 45 with one byte, then 36 with the
    // second server's address.
    std::vector<u8> ies = {45, 1, 2, 36, 4, 10, 10, 10, 3};
    cmd_restart(0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(reg_state().callid_set, 1);
    EXPECT_EQ(reg_state().cadence_set, 1);
    EXPECT_TRUE(SentMessages().empty());
}

// The status reply by hand: the version characters 1, 3, 4 and 5 of
// "4.0Lg", the revision date, and the service switch last.
TEST_F(OlderLink, StatusReplyEndsWithTheServiceSwitch)
{
    u8 list[200];
    const u16 n = build_vstatus_msg(list);
    ASSERT_EQ(n, 183);
    const u8 version[] = {12, 4, 0x34, 0x30, 0x4C, 0x67};
    const u8 date[] = {55, 11, '1', '3', ' ', 'A', 'P', 'R', ' ', '2', '0', '1', '1'};
    const std::vector<u8> all(list, list + n);
    EXPECT_NE(std::search(all.begin(), all.end(), version, version + sizeof version), all.end());
    EXPECT_NE(std::search(all.begin(), all.end(), date, date + sizeof date), all.end());
    // The last element takes three bytes: its number 57, the length 1 and the switch itself, whose
    // value is not checked here.
    EXPECT_EQ(list[n - 3], 57);
    EXPECT_EQ(list[n - 2], 1);
    EXPECT_STREQ(g_ascLastUpdateTime, "14:27:26");
    EXPECT_STREQ(g_ascLastUpdateDate, "Apr 14 2011");
}

// The router-MAC watch, against the test network's peer as the router.
class RouterWatch : public OlderLink {
protected:
    void SetUp() override
    {
        // Skipping in the setup also keeps the test body from running, so no interface or
        // neighbour table outside the test namespaces is touched.
        if (!net_test::isolated())
            GTEST_SKIP() << "needs the test namespaces (scripts/isolate)";
        ASSERT_TRUE(net_test::setup());
        OlderLink::SetUp();
        set_router_ip(htonl(net_test::ip("10.0.0.2")));
        memset(g_oRouterMacAddr, 0, sizeof g_oRouterMacAddr);
        reg_state().callid_set = reg_state().cadence_set = 1;
    }
    static bool WatchdogOn() { return bench_gpio_word(BENCH_GPIO_WDT_ON) != 0; }
};

TEST_F(RouterWatch, LearnsAChangedMacAtTheMultiplesOf120000AndLeavesTheWatchdogOn)
{
    u8 peer[6];
    net_test::mac_of("peth0", true, peer);
    // The watchdog is switched off first, so finding it on later shows that the watch turned it
    // on.
    ASSERT_EQ(watchdog_disable(), 0);

    // One short of 120,000 is no multiple, so the MAC must stay zero and the watchdog off.
    set_second_ticks(119999);
    timed_service();
    EXPECT_EQ(memcmp(g_oRouterMacAddr, "\0\0\0\0\0\0", 6), 0) << "not yet";
    EXPECT_FALSE(WatchdogOn());

    set_second_ticks(120000);
    timed_service();
    EXPECT_EQ(net_test::mac_text(g_oRouterMacAddr), net_test::mac_text(peer));
    EXPECT_TRUE(WatchdogOn()) << "on after the watch, though it was off before";

    // Only the last byte changes: still a change.
    net_test::peer("ip neigh flush all; ip link set peth0 address 02:00:00:00:00:42");
    // This side's neighbour entry must go as well: while it is cached, the old MAC could be found
    // without asking the peer again.
    net_test::run("ip neigh flush all");
    set_second_ticks(240000);
    timed_service();
    EXPECT_EQ(net_test::mac_text(g_oRouterMacAddr), "02:00:00:00:00:42");
    // Gives the peer its first address back, so that later tests find the network as it was.
    net_test::peer(std::string("ip link set peth0 address ") + net_test::mac_text(peer));
}

TEST_F(RouterWatch, FailureKeepsTheMacAndNoRouterMeansNoWatch)
{
    const u8 known[6] = {0x02, 1, 2, 3, 4, 5};
    memcpy(g_oRouterMacAddr, known, 6);
    set_router_ip(htonl(net_test::ip("10.0.0.77")));   // nobody answers
    ASSERT_EQ(watchdog_disable(), 0);
    set_second_ticks(120000);
    timed_service();
    EXPECT_EQ(memcmp(g_oRouterMacAddr, known, 6), 0);
    EXPECT_TRUE(WatchdogOn());

    // Address 0 stands for no router. The watchdog is off again before the call and, unlike after
    // the failed lookup above, must stay off.
    set_router_ip(0);
    ASSERT_EQ(watchdog_disable(), 0);
    timed_service();
    EXPECT_FALSE(WatchdogOn()) << "no watch ran";
}

} // namespace
