// What the console and the web pages show of the agent, the console
// command's settings, and the lines of an applied network policy.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <pthread.h>
#include <thread>

#include "control/mainloop.h"
#include "control/ptstack/ptlinks.h"
#include "control/mainstate.h"
#include "control/ptstack/pttx.h"
#include "control/startup.h"
#include "lldp/lldp.h"
#include "lldp/port.h"
#include "lldp/trace.h"
#include "lldp/values.h"
#include "lldp/views.h"
#include "runtime/bootenv.h"
#include "runtime/lineif.h"
#include "runtime/netif.h"
#include "tests/unit/lldp/lldp_env.h"

using namespace lldp_test;

namespace {

// The store and the print driver are set up before SetUp() runs, as lldp_init_val() uses both. The
// views read process-wide values and a published port, so SetUp() and TearDown() have to put these
// in order around each test.
struct Views : ::testing::Test {
    Root root;
    Console console;
    lldp_port *port = nullptr;
    void SetUp() override
    {
        set_own_mac(kBoardMac);
        main_state().board_issue = 0;
        set_own_vlan_tag(100);
        set_own_priority_tag(5);
        set_own_dscp(46);
        // Runs after the board's own values are set, because the policy VLAN that the pages show
        // is taken from the configured tag, 100 here.
        lldp_init_val();
        // Drops the line that lldp_init_val() prints about the two switches, so each test starts
        // with an empty console.
        console.text();
    }
    void TearDown() override
    {
        if (port) {
            // The port is withdrawn from the agent and from the views before it is freed;
            // otherwise both would be left with a pointer to released memory.
            lldp_set_first_port(nullptr);
            lldp_port_view_clear();
            lldp_port_free(port);
        }
    }
    // The port as the agent would have it, shown to the views.
    void with_port()
    {
        // The 2 is the interface number that the management address text shows later. The port is
        // not opened on a real interface, so its MAC, address and time to live are filled in by
        // hand.
        port = lldp_port_alloc("eth0", 2, -1, 1500);
        std::memcpy(port->source_mac, kBoardMac, 6);
        std::memcpy(port->source_ipaddr, kBoardIp, 4);
        port->tx.txTTL = 120;
        lldp_set_first_port(port);
        // Publishing comes last, once the port's fields hold the values that the views should
        // show.
        lldp_port_view_publish(port);
    }
    // The words are taken by value, so the pointers in argv lead to writable strings that live
    // until the command returns. The result is what has been printed since the console was last
    // drained.
    std::string run(std::vector<std::string> words)
    {
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(w.data());
        mnt_lldp_process(int(argv.size()), argv.data());
        return console.text();
    }
    static std::string http(const char *name)
    {
        char out[128];
        // The buffer is filled with 'x' so that a missing terminator or a wrong returned length
        // shows up in the comparison with strlen.
        std::memset(out, 'x', sizeof out);
        const int n = get_lldp_http_value(out, name);
        EXPECT_EQ(size_t(n), std::strlen(out)) << name;
        return out;
    }
};

// The text is compared byte for byte, spelling and spaces included, so a change to the command's
// wording has to be made here too.
const char kHelp[] = "\r\nlldp main command \r\nlldp show    : display all LLDP items \r\n"
                     "lldp set x x : LLDP & MED Enable/Disable (1:On, 0:Off) \r\nlldp basic   : LLDP Basic Mangement \r\n"
                     "lldp med     : TIA LLDP-MED  \r\nlldp trace on/off \r\n\r\n";
// The boot loader's version as the boot environment gives it.
std::string boot_version()
{
    // Zeroed first, so the text is empty if nothing is written to it. The expected pages take the
    // version from here and don't depend on what the machine's boot environment holds.
    char v[64] = {};
    get_armboot_version(v);
    return v;
}

const char kUsage[] = "\r\nlldp set x x : LLDP & MED Enable/Disable (1:On, 0:Off)\r\n";

} // namespace

TEST_F(Views, ShowPrintsEveryPageWithItsTexts)
{
    with_port();
    set_lldp_enabled(1);
    set_lldp_med_enabled(0);
    // The values trace back to the fixture: the chassis ID is the IPv4 address with colons, the
    // serial number is the MAC without them, and VLAN 100, priority 5 and DSCP 46 are the board's
    // own settings. The MED pages are printed even though LLDP-MED is disabled.
    const std::string expected =
        "== LLDP Information == \r\n"
        "\r\n== LLDP Enabled/Disabled == \r\n"
        "LLDP                     : Enabled \r\n"
        "LLDP-MED                 : Disabled \r\n"
        "\r\n== LLDP Basic Information == \r\n"
        "Chassis ID               : 10:1:2:3 \r\n"
        "Port ID                  : 02:00:00:00:00:01 \r\n"
        "Time-to-live             : 120 \r\n"
        "\r\n== LLDP Optional Information == \r\n"
        "Port Description         : eth0 \r\n"
        "System Name              : RUMO \r\n"
        "System Description       : Tovra RUMO-6.0Be, 18 DEC 2012 \r\n"
        "System Capabilities      : 0020 (Telephone)\r\n"
        "\r\n== LLDP IEEE 802.3 MAC/PHY Information == \r\n"
        "Auto-negotiation support : supported \r\n"
        "Auto-negotiation status  : enabled \r\n"
        "Physical Media Dependent : 2400 \r\n"
        "                  - 0x20 : 10Base-T (Full duplex mode) \r\n"
        "                  - 0x04 : 100Base-Tx (Full duplex mode) \r\n"
        "Medium Attachment Unit   : 0010  (100BaseTXFD)"
        "\r\n== LLDP-MED Information \r\n"
        "\r\nCapabilities             : 0x0023 \r\n"
        "                - 0x0001 : LLDP-MED Capabilties (supported) \r\n"
        "                - 0x0002 : Network Policy (supported) \r\n"
        "                - 0x0004 : Location Identification (not supported) \r\n"
        "                - 0x0008 : Extended Power Via MDI-PSE (not supported) \r\n"
        "                - 0x0010 : Extended Power Via MDI-PD (not supported) \r\n"
        "                - 0x0020 : Inventory (supported) \r\n"
        "\r\nClass Type               : 02 (Endpoint Class II) \r\n "
        "\r\nApplication Type         : 01 (Voice) \r\n"
        "Unknown Policy           : defined \r\n"
        "Tagged Flag              : IEEE 802.1Q \r\n"
        "VLAN ID                  : 100 \r\n"
        "Layer 2 Priority         : 5 \r\n"
        "DSCP Value               : 46 \r\n"
        "\r\nHardware Revision        : 0\r\n"
        "Firmware Revision        : " + boot_version() + "\r\n"
        "Software Revision        : 60Be\r\n"
        "Serial Number            : 020000000001\r\n"
        "Manufacturer Name        : Bremmark-QX\r\n"
        "Model Name               : RUMO\r\n"
        "Asset ID                 : \r\n"
        "\r\n";
    EXPECT_EQ(run({"lldp", "show"}), expected);
    // "show" ignores further words, unlike "basic" and "med" below.
    EXPECT_EQ(run({"lldp", "show", "more"}), expected);
}

TEST_F(Views, WordsChooseThePages)
{
    // Words are matched with their case, so "Show" prints nothing. After "basic" and "med" the
    // only third word accepted here is "show", and "help" takes none.
    struct Case {
        std::vector<std::string> words;
        const char *starts;   // nullptr: prints nothing
    } cases[] = {
        {{"lldp"}, kHelp},
        {{"lldp", "?"}, kHelp},
        {{"lldp", "help"}, kHelp},
        {{"lldp", "basic"}, "\r\n== LLDP Enabled/Disabled == \r\n"},
        {{"lldp", "basic", "show"}, "\r\n== LLDP Enabled/Disabled == \r\n"},
        {{"lldp", "med"}, "\r\n== LLDP IEEE 802.3 MAC/PHY Information == \r\n"},
        {{"lldp", "med", "show"}, "\r\n== LLDP IEEE 802.3 MAC/PHY Information == \r\n"},
        {{"lldp", "basic", "x"}, nullptr},
        {{"lldp", "med", "x"}, nullptr},
        {{"lldp", "Show"}, nullptr},
        {{"lldp", "help", "me"}, nullptr},
    };
    for (const auto &c : cases) {
        const std::string out = run(c.words);
        // rfind() with position 0 can match only at the start of the output, so this is a test for
        // the prefix.
        if (!c.starts) EXPECT_EQ(out, "") << c.words.back();
        else EXPECT_EQ(out.rfind(c.starts, 0), 0u) << c.words.back() << ": " << out;
    }
    // The table looks only at how the output starts; these checks also cover where the pages end
    // and that "basic" leaves out the MAC/PHY page.
    EXPECT_EQ(run({"lldp"}), kHelp);
    const std::string basic = run({"lldp", "basic"});
    EXPECT_NE(basic.find("== LLDP Optional Information == "), std::string::npos);
    EXPECT_EQ(basic.find("MAC/PHY"), std::string::npos);
    EXPECT_NE(run({"lldp", "med"}).find("Asset ID"), std::string::npos);
}

TEST_F(Views, TraceWordsSwitchTheAgentsTraces)
{
    // The word after "traceon" is ignored.
    EXPECT_EQ(run({"lldp", "traceon", "now"}), "LLDP trace -> enabled\r\n");
    EXPECT_TRUE(lldp_tracing());
    EXPECT_EQ(run({"lldp", "traceoff"}), "LLDP trace -> disabled\r\n");
    EXPECT_FALSE(lldp_tracing());
    lldptrace_onoff(0x101);   // low byte 1
    EXPECT_TRUE(lldp_tracing());
    // Values other than 1 switch the trace on as well.
    lldptrace_onoff(2);
    EXPECT_TRUE(lldp_tracing());
}

TEST_F(Views, SetStoresBothKeysOrShowsTheUsage)
{
    // Turning LLDP off turns MED off with it, so "0 1" is stored as 0 and 0. A value other than 0
    // or 1, or a wrong number of words, prints the usage and stores nothing.
    struct Case {
        std::vector<std::string> words;
        u8 enabledBefore;
        const char *lldp, *med;   // stored afterwards
        std::string printed;
    } cases[] = {
        {{"lldp", "set", "0", "1"}, 1, "0", "0", "LLDP : Off, MED : Off \r\n"},
        {{"lldp", "set", "1", "1"}, 1, "1", "1", "LLDP : On, MED : On \r\n"},
        {{"lldp", "set", "0", "0"}, 0, "0", "0", "LLDP : Off, MED : Off \r\n"},
        {{"lldp", "set", "1", "2"}, 1, "<absent>", "<absent>", kUsage},
        {{"lldp", "set", "1"}, 1, "<absent>", "<absent>", kUsage},
        {{"lldp", "set", "-1", "0"}, 1, "<absent>", "<absent>", kUsage},
        {{"lldp", "set", "1", "0", "0"}, 1, "<absent>", "<absent>", kUsage},
    };
    for (const auto &c : cases) {
        // Storing a null pointer removes the key, so "<absent>" after the command proves that it
        // wrote nothing.
        ConfigSetParam("LLDP_CTRL_LAN1", nullptr);
        ConfigSetParam("LLDP_MEDCTRL_LAN1", nullptr);
        ConfigCommit();
        set_lldp_enabled(c.enabledBefore);
        set_lldp_med_enabled(0);
        const std::string out = run(c.words);
        const std::string what = c.words.size() > 2 ? c.words[2] + (c.words.size() > 3 ? " " + c.words[3] : "") : "";
        EXPECT_EQ(out, c.printed) << what;
        EXPECT_EQ(Root::get("LLDP_CTRL_LAN1"), c.lldp) << what;
        EXPECT_EQ(Root::get("LLDP_MEDCTRL_LAN1"), c.med) << what;
        // The rows that end in the usage expect "<absent>", which has no digit to compare with the
        // flags.
        if (c.printed != kUsage) {
            EXPECT_EQ(lldp_enabled(), c.lldp[0] - '0') << what;
            EXPECT_EQ(lldp_med_enabled(), c.med[0] - '0') << what;
        }
    }
}

TEST_F(Views, WebValuesByName)
{
    with_port();
    // Kept in a variable of its own because the table holds a pointer into it until the loop is
    // done.
    const std::string fw = boot_version();
    // The last three names show that the match is exact: an unknown name, lower case or a trailing
    // space all give "Unknown".
    struct Case {
        const char *name, *value;
    } cases[] = {
        {"LLDP_BA_CHASSIS", "10:1:2:3"},
        {"LLDP_BA_PORT", "02:00:00:00:00:01"},
        {"LLDP_OP_PORT_DESC", "eth0"},
        {"LLDP_OP_SYS_NAME", "RUMO"},
        {"LLDP_OP_SYS_DESC", "Tovra RUMO-6.0Be, 18 DEC 2012"},
        {"LLDP_OP_CAPA", "Telephone"},
        {"LLDP_802_SUPPORT", "Yes"},
        {"LLDP_802_ADV", "2400"},
        {"LLDP_802_STATUS", "Enable"},
        {"LLDP_802_MAU", "Unknown"},
        {"LLDP_MED_CAPA", "0x0023"},
        {"LLDP_MED_CLASS_TYPE", "Endpoint Class II"},
        {"LLDP_MED_APP_TYPE", "Voice"},
        {"LLDP_MED_UN_POL", "defined"},
        {"LLDP_MED_TAGGED", "IEEE 802.1Q"},
        {"LLDP_MED_VLAN", "0100"},
        {"LLDP_MED_L2_PRI", "5"},
        {"LLDP_MED_DSCP", "46"},
        {"LLDP_MED_HW_REV", "0"},
        {"LLDP_MED_FW_REV", fw.c_str()},
        {"LLDP_MED_SW_REV", "60Be"},
        {"LLDP_MED_SERIAL", "020000000001"},
        {"LLDP_MED_MANUFACTURER", "Bremmark-QX"},
        {"LLDP_MED_MODEL", "RUMO"},
        {"LLDP_MED_ASSET", ""},
        {"LLDP_NOTHING", "Unknown"},
        {"lldp_ba_port", "Unknown"},
        {"LLDP_BA_PORT ", "Unknown"},
    };
    for (const auto &c : cases) EXPECT_EQ(http(c.name), c.value) << c.name;

    // The web page pads the VLAN to four digits, while the console prints it plain.
    set_lldp_policy_vlan(5);
    EXPECT_EQ(http("LLDP_MED_VLAN"), "0005");
    set_lldp_policy_vlan(1000);
    EXPECT_EQ(http("LLDP_MED_VLAN"), "1000");
    set_lldp_policy_vlan(65535);
    EXPECT_EQ(http("LLDP_MED_TAGGED"), "untagged");
    // Without a tag the page shows VLAN 0000, not the 65535 that stands for it inside.
    EXPECT_EQ(http("LLDP_MED_VLAN"), "0000");
}

TEST_F(Views, WithoutAPortTheBasicValuesAreEmpty)
{
    char b[64];
    // The texts come from the published port, and TearDown() has cleared any that an earlier test
    // left behind. With none, the getters give empty text and 0, and the management address reads
    // "NULL".
    EXPECT_STREQ(mnt_lldp_basic_get_chassis_id(b), "");
    EXPECT_STREQ(mnt_lldp_basic_get_port_id(b), "");
    EXPECT_EQ(mnt_lldp_basic_get_ttl(), 0);
    EXPECT_EQ(mnt_lldp_optional_get_management_address(b), 0);
    EXPECT_STREQ(b, "NULL");
    with_port();
    EXPECT_EQ(mnt_lldp_optional_get_management_address(b), 1);
    EXPECT_STREQ(b, "IPv4 10.1.2.3, If number : 2 ");
}

// Tries the condition at once and then every 2 ms. It returns as soon as the condition holds, so
// the limit matters only when it fails, where the test reports false instead of hanging.
bool eventually(const std::function<bool()> &f, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The console's report of a change comes only once the change is in use:
// while the report's print is held back, the call-server socket already
// sends with the new type of service and eth0 already has the new tag.
TEST_F(Views, PolicyIsInForceBeforeTheConsoleReportsIt)
{
    // The starting values differ from both policies below, so each change can be seen; the old
    // value is also what the report prints in brackets.
    set_own_dscp(4);
    set_own_priority_tag(0);
    set_lldp_policy_vlan(65535);
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    const i32 saved = pt_links().tx_socket;
    // A plain UDP socket takes the place of the call-server one, so the type of service can be
    // read back from it. The real descriptor is restored before this one is closed.
    pt_links().tx_socket = sock;
    auto tos = [sock] {
        // Starts at -1 so that a failed getsockopt() can't be mistaken for the expected value.
        int v = -1;
        socklen_t n = sizeof v;
        getsockopt(sock, IPPROTO_IP, IP_TOS, &v, &n);
        return v;
    };
    auto tag = [] {
        u32 prio = 0, vlan = 0;
        getvlantag(0, &prio, &vlan);
        return std::make_pair(prio, vlan);
    };
    auto held = [](const u8 *policy, const std::function<bool()> &in_force) {
        // With the print driver's mutex held, the policy thread stops at its first print. If a
        // change came only after that print, in_force would not hold within the time limit and
        // held() would return false.
        pthread_mutex_lock(&li_print_driver_at(0).mutex);
        std::thread t([policy] { mnt_lldp_set_network_policy(policy); });
        const bool ok = eventually(in_force);
        // Released before join(), because the thread can't finish its print without the mutex and
        // join() would wait for good.
        pthread_mutex_unlock(&li_print_driver_at(0).mutex);
        t.join();
        return ok;
    };
    // Untagged, DSCP 34: the DSCP only.
    const u8 untagged[4] = {1, 0x02, 0x59, 0x22};
    // The DSCP takes the upper six bits of the type of service byte, so 34 becomes 34 * 4 = 136.
    EXPECT_TRUE(held(untagged, [&] { return tos() == 136; }));
    EXPECT_EQ(console.text(), "\r\n DSCP Value          : 34 (4)\r\n");
    // The same DSCP tagged with VLAN 300, priority 4: the tag only.
    const u8 tagged[4] = {1, 0x42, 0x59, 0x22};
    // The DSCP is already 34 from the policy before, so only the tag changes and no DSCP line is
    // printed. The 65535 in brackets means that there was no VLAN until now.
    EXPECT_TRUE(held(tagged, [&] { return tag() == std::make_pair(4u, 300u); }));
    EXPECT_EQ(console.text(), "\r\n (B) VLAN ID             : 300 (65535)\r\n"
                              " (B) Layer 2 Priority    : 4 (0)\r\n");
    pt_links().tx_socket = saved;
    close(sock);
}

// The first policy byte is the application type; the other three pack the values as 0x400000 +
// 1000 * 512 + 6 * 64 + 46 = 0x47D1AE.
TEST_F(Views, AppliedPolicyPrintsItsLinesOnceAndTagsEth0)
{
    set_own_dscp(4);
    set_own_priority_tag(0);
    set_lldp_policy_vlan(65535);
    // VLAN 1000, priority 6, DSCP 46.
    const u8 policy[4] = {1, 0x47, 0xD1, 0xAE};
    mnt_lldp_set_network_policy(policy);
    EXPECT_EQ(console.text(), "\r\n DSCP Value          : 46 (4)\r\n"
                              "\r\n"
                              " (B) VLAN ID             : 1000 (65535)\r\n"
                              " (B) Layer 2 Priority    : 6 (0)\r\n");
    u32 prio = 0, vlan = 0;
    ASSERT_EQ(getvlantag(0, &prio, &vlan), 0);
    // eth0 carries the new tag, but the board's configured VLAN and the store keep their values,
    // so the policy changes only what is in use.
    EXPECT_EQ(vlan, 1000u);
    EXPECT_EQ(prio, 6u);
    EXPECT_EQ(own_dscp(), 46);
    EXPECT_EQ(own_vlan_tag(), 100) << "the configured tag stays";
    EXPECT_EQ(Root::get("IF0VLANTAG"), "<absent>") << "nothing is stored";

    // The same policy again changes nothing, so nothing is printed. A neighbour that repeats its
    // LLDPDU therefore doesn't fill the console.
    mnt_lldp_set_network_policy(policy);
    EXPECT_EQ(console.text(), "");

    // The next LLDPDU advertises what was applied.
    u8 adv[3];
    // The three bytes are the received ones without the application type, as the getter packs the
    // values now in use.
    get_lldp_network_policy(adv);
    EXPECT_EQ(Bytes(adv, adv + 3), (Bytes{0x47, 0xD1, 0xAE}));
}

TEST(PolicyBytes, AdvertisedPolicyFromTheBoardsValues)
{
    // VLAN 65535 clears the tagged flag and sends VLAN 0, but keeps priority and DSCP: 5 * 64 + 46
    // = 0x16E. VLAN 0 is different, as it still counts as tagged and gives 40 00 00. The row with
    // 4095, 7 and 63 fills each field to its limit, which leaves only the unknown flag and the
    // spare bit at zero.
    struct Case {
        u16 vlan;
        u8 prio, dscp;
        Bytes bytes;
    } cases[] = {
        {100, 5, 46, {0x40, 0xC9, 0x6E}},
        {65535, 5, 46, {0x00, 0x01, 0x6E}},
        {1000, 6, 46, {0x47, 0xD1, 0xAE}},
        {300, 4, 34, {0x42, 0x59, 0x22}},
        {4095, 7, 63, {0x5F, 0xFF, 0xFF}},
        {0, 0, 0, {0x40, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        set_lldp_policy_vlan(c.vlan);
        set_own_priority_tag(c.prio);
        set_own_dscp(c.dscp);
        u8 b[3];
        get_lldp_network_policy(b);
        EXPECT_EQ(Bytes(b, b + 3), c.bytes) << c.vlan;
    }
}

TEST(Values, EnableFlagsFollowTheStoreAndItsDefaults)
{
    // A missing key takes its default, 1 for LLDP and 0 for MED, and the default is written back.
    // An empty MED value counts as missing. With LLDP at 0, a stored MED of 1 is turned to 0 as
    // well. LLDP keeps a value of 2 as it is, and that prints as "On".
    struct Case {
        const char *lldp, *med;   // stored before; nullptr = missing
        u8 on, medOn;
        const char *lldpAfter, *medAfter;
    } cases[] = {
        {nullptr, nullptr, 1, 0, "1", "0"},
        {"1", "1", 1, 1, "1", "1"},
        {"0", "1", 0, 0, "0", "0"},
        {"2", nullptr, 2, 0, "2", "0"},
        {"1", "", 1, 0, "1", "0"},
    };
    // Both live through all rows, so each row first rewrites or removes the two keys that the row
    // before left in the store.
    Root root;
    Console console;
    for (const auto &c : cases) {
        ConfigSetParam("LLDP_CTRL_LAN1", c.lldp);
        ConfigSetParam("LLDP_MEDCTRL_LAN1", c.med);
        ConfigCommit();
        // Empties the console so that the comparison below sees only what lldp_init_val() prints
        // for this row.
        console.text();
        lldp_init_val();
        EXPECT_EQ(lldp_enabled(), c.on);
        EXPECT_EQ(lldp_med_enabled(), c.medOn);
        EXPECT_EQ(Root::get("LLDP_CTRL_LAN1"), c.lldpAfter);
        EXPECT_EQ(Root::get("LLDP_MEDCTRL_LAN1"), c.medAfter);
        EXPECT_EQ(console.text(), std::string("LLDP : ") + (c.on ? "On" : "Off") + ", MED : " +
                                      (c.medOn ? "On" : "Off") + " \r\n");
    }
}

TEST(Values, GettersCopyOnlyWhatTheBufferHolds)
{
    set_lldp_value_text(LLDP_SYS_NAME, "RUMO");
    char b[8];
    std::memset(b, 'x', sizeof b);
    // A size of 3 leaves room for two characters and the terminator, so "RUMO" is cut to "RU". The
    // 'x' behind it shows that nothing was written past the given size, and the call still returns
    // 1.
    EXPECT_EQ(get_lldp_system_name(b, 3), 1);
    EXPECT_STREQ(b, "RU");
    EXPECT_EQ(b[3], 'x');
    set_lldp_value_text(LLDP_ASSET_ID, "");
    // An empty value returns 0 and leaves the buffer as it was, so the "RU" of the call before is
    // still there. A caller has to look at the result before using the text.
    EXPECT_EQ(get_lldp_asset_id(b, sizeof b), 0);
    EXPECT_STREQ(b, "RU");
}
