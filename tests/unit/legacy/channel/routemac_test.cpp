// The older program's destination MAC of a transmit connect that names none,
// against the test network's peer (10.0.0.2 on the board's eth0 network,
// which also answers for 10.0.5.5 and 192.168.77.1): which networks count as
// direct, the router or the address itself when there is no router, the
// learned router MAC, the three failure lines and the watchdog.
#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "board/gpio.h"
#include "board/paths.h"
#include "channel/voicepath.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/devices.h"
#include "control/startup.h"
#include "runtime/gpio.h"
#include "runtime/lineif.h"
#include "runtime/ticks.h"
#include "tests/unit/channel/board_out.h"
#include "tests/unit/runtime/netbench.h"

namespace {

const u8 kKnown[6] = {0x02, 0x01, 0x02, 0x03, 0x04, 0x05};   // a router MAC learned before
const u8 kCleared[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}; // what the caller left in the buffer
constexpr u8 kPeer = 1, kKnownMac = 2, kUnchanged = 3;

struct RouteCase {
    const char *name;
    const char *addr;
    const char *router;      // "" for none
    bool learned;            // kKnown learned before
    const char *priv;        // first private network, "" for none
    const char *priv2;       // second private network
    u8 remote, direct_send;
    u8 mac;                  // the MAC the buffer ends with
    u8 learned_after;        // 0 none, kPeer or kKnownMac
    const char *lines;       // console output
};

void PrintTo(const RouteCase &c, std::ostream *os) { *os << c.name; }

const char kFirst[] = "\r\n001234 F> failed gethwaddress 1st - [-7]\r\n";
const char kSecond[] = "\r\n001234 F> failed gethwaddress 2nd - [-7]\r\n";
const char kThird[] = "\r\n001234 F> failed gethwaddress 3rd - [-7]\r\n";

const RouteCase kCases[] = {
    // The board's own network: the station itself, with or without a learned router.
    {"own_net_station", "10.0.0.2", "10.0.0.77", true, "", "", 0, 1, kPeer, kKnownMac, ""},
    {"own_net_silent_takes_the_learned", "10.0.0.78", "10.0.0.2", true, "", "", 0, 1, kKnownMac, kKnownMac, kFirst},
    {"own_net_silent_learns_the_router", "10.0.0.78", "10.0.0.2", false, "", "", 0, 1, kPeer, kPeer, kFirst},
    {"own_net_silent_router_silent", "10.0.0.78", "10.0.0.77", false, "", "", 0, 1, kUnchanged, 0,
     "\r\n001234 F> failed gethwaddress 1st - [-7]\r\n\r\n001234 F> failed gethwaddress 2nd - [-7]\r\n"},
    // Beyond the router.
    {"far_learns_the_router", "192.0.2.10", "10.0.0.2", false, "", "", 0, 1, kPeer, kPeer, ""},
    {"far_takes_the_learned", "192.0.2.10", "10.0.0.77", true, "", "", 0, 1, kKnownMac, kKnownMac, ""},
    {"far_without_router_asks_the_address", "192.168.77.1", "", false, "", "", 0, 1, kPeer, kPeer, ""},
    {"far_router_silent", "192.0.2.10", "10.0.0.77", false, "", "", 0, 1, kUnchanged, 0, kThird},
    // The private networks count only with direct sending and not in remote mode.
    {"private_direct", "10.0.5.5", "10.0.0.77", true, "10.0.5.0", "", 0, 1, kPeer, kKnownMac, ""},
    {"second_private_direct", "10.0.5.5", "10.0.0.77", true, "", "10.0.5.0", 0, 1, kPeer, kKnownMac, ""},
    {"private_in_remote_mode", "10.0.5.5", "10.0.0.77", true, "10.0.5.0", "10.0.5.0", 1, 1, kKnownMac, kKnownMac, ""},
    {"private_without_direct_send", "10.0.5.5", "10.0.0.77", true, "10.0.5.0", "10.0.5.0", 0, 0, kKnownMac, kKnownMac,
     ""},
};

u32 net(const char *text) { return *text ? inet_addr(text) : 0; }

class OlderRouteMac : public ::testing::TestWithParam<RouteCase> {
protected:
    std::string root;
    u8 peer[6] = {};

    void SetUp() override
    {
        NET_SETUP();
        root = test_tmp::make("vmb-lroute-");
        ASSERT_FALSE(root.empty());
        for (const char *d : {"/var", "/var/bench", "/dev", "/etc", "/tmp", "/home"})
            mkdir((root + d).c_str(), 0755);
        board_set_root(root);
        _InitGpio();
        LI_PrnInitialize(0);
        ASSERT_EQ(LI_OpenPrint(0, 0, 65536, 1), 0);
        net_test::mac_of("peth0", true, peer);
        set_own_ip(inet_addr("10.0.0.1"));
        set_own_netmask(inet_addr("255.255.255.0"));
        callid_state().priv_ip = callid_state().priv2_ip = 0;
        callid_state().priv_mask = callid_state().priv2_mask = 0;
        set_remote_mode(0);
        set_direct_send_mode(1);
        set_router_ip(0);
        memset(g_oRouterMacAddr, 0, sizeof g_oRouterMacAddr);
        set_timer_ticks(1234);
    }
    void TearDown() override
    {
        LI_ClosePrint(0);
        if (!root.empty())
            test_tmp::remove(root);
    }
    std::string console() { return console_text(); }
    static bool WatchdogOn() { return bench_gpio_word(BENCH_GPIO_WDT_ON) != 0; }
    std::string expected(u8 which) const
    {
        return net_test::mac_text(which == kPeer ? peer : which == kKnownMac ? kKnown : kCleared);
    }
};

TEST_P(OlderRouteMac, FillsTheTransmitDestination)
{
    const RouteCase &c = GetParam();
    set_router_ip(net(c.router));
    if (c.learned)
        memcpy(g_oRouterMacAddr, kKnown, 6);
    const u32 mask = inet_addr("255.255.255.0");
    if (*c.priv) {
        callid_state().priv_ip = net(c.priv);
        callid_state().priv_mask = mask;
    }
    if (*c.priv2) {
        callid_state().priv2_ip = net(c.priv2);
        callid_state().priv2_mask = mask;
    }
    set_remote_mode(c.remote);
    set_direct_send_mode(c.direct_send);
    ASSERT_EQ(watchdog_disable(), 0);

    u8 mac[7];
    memcpy(mac, kCleared, 6);
    mac[6] = 0x5A;
    set_route_hwaddr(2, inet_addr(c.addr), mac);

    EXPECT_EQ(net_test::mac_text(mac), expected(c.mac));
    EXPECT_EQ(mac[6], 0x5A) << "only six bytes are written";
    if (c.learned_after)
        EXPECT_EQ(net_test::mac_text(g_oRouterMacAddr), expected(c.learned_after));
    else
        EXPECT_EQ(net_test::mac_text(g_oRouterMacAddr), "00:00:00:00:00:00");
    EXPECT_EQ(console(), c.lines);
    EXPECT_TRUE(WatchdogOn()) << "on afterwards, though it was off before";
}

INSTANTIATE_TEST_SUITE_P(Cases, OlderRouteMac, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RouteCase> &i) { return std::string(i.param.name); });

TEST_F(OlderRouteMac, ReceiveDirectionLeavesEverythingAlone)
{
    set_router_ip(inet_addr("10.0.0.2"));
    ASSERT_EQ(watchdog_disable(), 0);
    u8 mac[7];
    memcpy(mac, kCleared, 6);
    set_route_hwaddr(1, inet_addr("192.0.2.10"), mac);
    EXPECT_EQ(net_test::mac_text(mac), net_test::mac_text(kCleared));
    EXPECT_EQ(net_test::mac_text(g_oRouterMacAddr), "00:00:00:00:00:00");
    EXPECT_FALSE(WatchdogOn()) << "the receive direction does not touch the watchdog";
    EXPECT_EQ(console(), "");
}

} // namespace
