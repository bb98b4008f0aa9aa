// Start-up configuration: the defaults of an empty store, the checked
// settings, DiffServ, and where the address keys come from.
#include "fixture.h"
#include "control/devstate.h"
#include "control/regstate.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "runtime/config.h"

namespace {

// Puts settings into the configuration store, runs the start-up routines on them, and compares
// both the values held in memory and the strings left in the store. Set commits the keys and
// _InitVal then acts as one start of the board; a second call in the same test is the next start,
// working on what the first one left. DhcpStartup adds a real eth0 for values taken from the
// kernel, and DiffServ runs a table of cases through its one routine.
class StartupConfig : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        _InitDev();
        // Fixed mode takes the address from the boot environment, so a failed open stops the test
        // here and not as a wrong address later.
        ASSERT_GE(dev_state().bootenv_fd, 0);
        ASSERT_EQ(ConfigParamInit(), 0);
    }
    static std::string Get(const char *key)
    {
        char buf[128] = {0};
        return ConfigGetParam(key, buf, sizeof buf) == 0 ? buf : "<missing>";
    }
    // Keys that are not listed keep what an earlier Set or start stored, so a later call in a test
    // has to undo old values by name.
    static void Set(const std::vector<std::pair<const char *, const char *>> &kv)
    {
        for (auto &p : kv)
            ConfigSetParam(p.first, p.second);
        ConfigCommit();
    }
};

TEST_F(StartupConfig, EmptyStoreGivesTheDefaults)
{
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_EQ(dhcp_mode(), 0);
    EXPECT_EQ(remote_mode(), 0);
    EXPECT_EQ(direct_send_mode(), 1);
    EXPECT_STREQ(str_kesp_ipaddr, "10.10.10.2");
    EXPECT_EQ(kest_ip(), inet_addr("10.10.10.2"));
    EXPECT_EQ(null_packet(), 5u);
    EXPECT_EQ(trace_switch(TR_CALLS), 1);
    EXPECT_EQ(own_vlan_tag(), 65535);
    EXPECT_EQ(own_priority_tag(), 0);
    EXPECT_EQ(own_dscp(), 4);
    // The code point fills the upper six bits of the TOS byte: 4 shifted left by two is 16.
    EXPECT_EQ(rtp_dscp(), 16);
    EXPECT_EQ(watchdog_switch(), 1);
    EXPECT_EQ(own_ip(), inet_addr("10.10.10.246")) << "from the boot environment";

    // What the next start finds in the store.
    ASSERT_EQ(ConfigParamInit(), 0);
    const std::pair<const char *, const char *> want[] = {
        {"IF0DHCP", "FIXED"},      {"IPMODE", "LOCAL"},        {"SETDIRECTSENDING", "YES"},
        {"KESPIPADDRESS", "10.10.10.2"}, {"NULLPACKET", "5"}, {"BTENABLE", "YES"},
        {"IF0ENABLED", "YES"},     {"IF0DHCP_A", "Static"},    {"IF0IPADDRESS", "10.10.10.246"},
        {"IF0IPADDRESS_A", "10.10.10.246"}, {"RESETCAUSE", "NO"}};
    for (auto &w : want)
        EXPECT_EQ(Get(w.first), w.second) << w.first;
    // Six two-digit bytes with five separators.
    EXPECT_EQ(Get("IF0MAC").size(), 17u);
    // The last MAC byte spreads the retry time over 100 to 500 ticks in steps of 100; a byte of 13
    // gives 3 * 100 + 100 = 400.
    EXPECT_EQ(reg_state().retry_ticks, (own_mac()[5] % 5) * 100 + 100);
}

TEST_F(StartupConfig, CheckedSettings)
{
    Set({{"NULLPACKET", "21"}, {"RESETCAUSE", "33"}, {"BTENABLE", "NO"}, {"IF0VLANTAG", "12"},
         {"IF0PRIORITYTAG", "5"}, {"KESPMACADDRESS", "0A0B0C0D0E0F"}});
    ASSERT_EQ(_InitVal(), 0);
    // 21 is refused and the default 5 replaces it, in the store as well; 20, tried at the end, is
    // still accepted.
    EXPECT_EQ(null_packet(), 5u);
    EXPECT_EQ(Get("NULLPACKET"), "5");
    EXPECT_EQ(reg_state().reset_cause, 3);
    EXPECT_EQ(Get("RESETCAUSE"), "NO");
    EXPECT_EQ(trace_switch(TR_CALLS), 0);
    EXPECT_EQ(own_vlan_tag(), 12);
    EXPECT_EQ(own_priority_tag(), 5);
    // The twelve hex digits pack into six bytes; the seventh checks that a zero follows them.
    const u8 mac[7] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0};
    EXPECT_EQ(memcmp(g_oKESPMacAddr, mac, 7), 0);

    // The cause is reported once: the next start finds "NO".
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_EQ(reg_state().reset_cause, 0);

    Set({{"NULLPACKET", "20"}});
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_EQ(null_packet(), 20u);
}

TEST_F(StartupConfig, VoiceKeysComeFromTheirSettings)
{
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_EQ(strlen(ipsec_default_key()), 24u);
    EXPECT_EQ(strlen(ipsec_shared_key()), 24u);
    // The first value has 26 letters and loses Y and Z; the second has exactly 24 characters and
    // stays whole.
    Set({{"IPSECDEFKEY", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}, {"IPSECSHAREDKEY", "shared-key-of-24-chars!!"}});
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_STREQ(ipsec_default_key(), "ABCDEFGHIJKLMNOPQRSTUVWX") << "24 characters";
    EXPECT_STREQ(ipsec_shared_key(), "shared-key-of-24-chars!!");
}

TEST_F(StartupConfig, RemoteModeAndDirectSending)
{
    Set({{"IPMODE", "REMOTE"}});
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_EQ(remote_mode(), 1);
    EXPECT_EQ(Get("IPMODE"), "REMOTE");

    Set({{"IPMODE", "LOCAL"}, {"SETDIRECTSENDING", "NO"}});
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_EQ(remote_mode(), 0);
    EXPECT_EQ(direct_send_mode(), 0);
}

TEST_F(StartupConfig, FixedModeTakesTheBootEnvironmentsAddress)
{
    Set({{"IF0DHCP", "FIXED"}, {"IF0IPADDRESS", "192.168.7.7"}});
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_EQ(Get("IF0IPADDRESS"), "10.10.10.246");
}

TEST_F(StartupConfig, DhcpModeKeepsAStoredAddress)
{
    Set({{"IF0DHCP", "DHCP"}, {"IF0IPADDRESS", "192.168.7.7"}});
    // These two steps are called directly because a full _InitVal in DHCP mode fails without a
    // gateway on eth0, and this fixture creates no interface.
    ASSERT_EQ(GetLocalNetInfo(), 0);
    _InitializeMiscConfigParams();
    EXPECT_EQ(dhcp_mode(), 1);
    EXPECT_EQ(Get("IF0IPADDRESS"), "192.168.7.7");
    EXPECT_EQ(Get("IF0DHCP_A"), "Dynamic");
}

// DHCP mode takes address, netmask and gateway from eth0 as the kernel holds
// them; the test's own network namespace gets an eth0 (a veth end) for it.
class DhcpStartup : public StartupConfig {
protected:
    void SetUp() override
    {
        StartupConfig::SetUp();
        // The ip commands below change whichever network namespace the process runs in, so without
        // the isolation mark the test is skipped before the first of them.
        const char *iso = std::getenv("VMB_ISOLATED");
        if (!iso || std::strcmp(iso, "1") != 0)
            GTEST_SKIP() << "needs its own network namespace (scripts/isolate)";
        created = std::system("ip link add eth0 type veth peer name dhcpp0") == 0;
        ASSERT_TRUE(created);
        ASSERT_EQ(std::system("ip addr add 172.16.5.9/20 dev eth0 && ip link set eth0 up && "
                              "ip link set dhcpp0 up"),
                  0);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip or a failed SetUp, so only an interface made here is
        // removed. Deleting one veth end takes its peer with it.
        if (created)
            std::system("ip link del eth0 2>/dev/null");
        StartupConfig::TearDown();
    }
    bool created = false;
};

TEST_F(DhcpStartup, TakesTheInterfacesAddressNetmaskAndGateway)
{
    ASSERT_EQ(std::system("ip route add default via 172.16.0.1 dev eth0"), 0);
    Set({{"IF0DHCP", "DHCP"}, {"IF0IPADDRESS", "192.168.7.7"}});
    ASSERT_EQ(_InitVal(), 0);
    EXPECT_EQ(dhcp_mode(), 1);
    EXPECT_EQ(own_ip(), inet_addr("172.16.5.9"));
    EXPECT_EQ(own_netmask(), inet_addr("255.255.240.0"));
    EXPECT_EQ(router_ip(), inet_addr("172.16.0.1"));
    // The keys ending in _A get the values in use, while IF0IPADDRESS keeps the configured one.
    EXPECT_EQ(Get("IF0IPADDRESS_A"), "172.16.5.9");
    EXPECT_EQ(Get("IF0IPNETMASK_A"), "255.255.240.0");
    EXPECT_EQ(Get("IF0IPGATEWAY_A"), "172.16.0.1");
    EXPECT_EQ(Get("IF0IPADDRESS"), "192.168.7.7") << "stored value kept";
    u32 gw = 0;
    EXPECT_EQ(get_my_gateway_addr(&gw), 1);
    EXPECT_EQ(gw, inet_addr("172.16.0.1"));
}

TEST_F(DhcpStartup, NoGatewayOnTheInterfaceFailsTheStart)
{
    Set({{"IF0DHCP", "DHCP"}});
    u32 gw = 0;
    // eth0 has an address but no default route, so the lookup gives -1 and the whole start fails
    // with it.
    EXPECT_EQ(get_my_gateway_addr(&gw), -1);
    EXPECT_EQ(_InitVal(), -1);
}

struct DiffServCase {
    // Becomes part of the test name, so only letters, digits and underscores will do.
    const char *name;
    std::vector<std::pair<const char *, const char *>> keys;
    u8 dscp;
    u8 tos;
};

class DiffServ : public StartupConfig, public ::testing::WithParamInterface<DiffServCase> {};

TEST_P(DiffServ, CodePointAndTos)
{
    const DiffServCase &c = GetParam();
    Set(c.keys);
    // A marker that shows whether the routine wrote the TOS at all: 0x77 is not a multiple of
    // four, so no shifted code point can equal it.
    set_rtp_dscp(0x77);
    _InitializeDiffServParam();
    EXPECT_EQ(own_dscp(), c.dscp);
    EXPECT_EQ(rtp_dscp(), c.tos);
}

// Binary 001010 is code point 10 and TOS 40; 111111 is 63 and 252. A bad digit, a missing
// PHBAF_RTP or an unknown class ends at the same 4 and 16 as DiffServ switched off.
INSTANTIATE_TEST_SUITE_P(
    Classes, DiffServ,
    ::testing::Values(
        DiffServCase{"off", {}, 4, 16},
        DiffServCase{"af_001010", {{"DIFFSERV_RTP", "ENABLED"}, {"PHBCLASS_RTP", "PHB_AF"}, {"PHBAF_RTP", "001010"}}, 10, 40},
        DiffServCase{"af_bad_digit", {{"DIFFSERV_RTP", "ENABLED"}, {"PHBCLASS_RTP", "PHB_AF"}, {"PHBAF_RTP", "0010x0"}}, 4, 16},
        DiffServCase{"af_missing", {{"DIFFSERV_RTP", "ENABLED"}, {"PHBCLASS_RTP", "PHB_AF"}}, 4, 16},
        DiffServCase{"ef", {{"DIFFSERV_RTP", "ENABLED"}, {"PHBCLASS_RTP", "PHB_EF"}}, 46, 184},
        DiffServCase{"de", {{"DIFFSERV_RTP", "ENABLED"}, {"PHBCLASS_RTP", "PHB_DE"}}, 0, 0},
        DiffServCase{"ud", {{"DIFFSERV_RTP", "ENABLED"}, {"PHBCLASS_RTP", "PHB_UD"}, {"DSCPUD_RTP", "111111"}}, 63, 252},
        DiffServCase{"unknown_class", {{"DIFFSERV_RTP", "ENABLED"}, {"PHBCLASS_RTP", "PHB_XX"}}, 4, 16},
        // With DiffServ on but no class nothing more is set.
        DiffServCase{"no_class", {{"DIFFSERV_RTP", "ENABLED"}}, 0, 0x77}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
