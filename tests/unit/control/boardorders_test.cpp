// Board-level orders and the restart orders.
#include "boardorders_fixture.h"
#include "control/mainstate.h"
#include "control/callidstate.h"

#include <arpa/inet.h>

#include "board/reboot.h"
#include "control/regstate.h"
#include "control/boardorders.h"
#include "control/restart.h"

#include <filesystem>
#include "runtime/config.h"

namespace {

// Feeds hand-built element lists to the board's order handlers, then compares the settings, the
// shared state and the stored keys with what the order should leave. An element is an id, a length
// and that many value bytes, so {27, 1, 4} is element 27 with the single value 4. State is usually
// preset to a marker value, so that an order that was not taken shows as the marker left in place.
// Where a test must know what was committed, it calls ConfigParamInit() again before Get(), which
// replaces the values in memory by the stored ones.
struct PacketCase {
    const char *name;
    u8 base;
    u8 codec, interval;
    u8 want_711, want_cx;
};

class PacketIntervals : public BoardOrders, public ::testing::WithParamInterface<PacketCase> {};

// An interval is taken only if it suits its codec, and codec 4 or 18 must also match the base
// codec. With base 18, the pair 18/40 sets the cx time to 40. With base 4, the pair 2/60 leaves
// both times alone, and for codec 0 or 8 the interval 10 is taken while 30 is not.
TEST_P(PacketIntervals, AreCheckedPerCodec)
{
    const PacketCase &c = GetParam();
    // No case sends 99, so a cx time of 99 afterwards means it was not touched. In the same way 20
    // is neither of the G.711 intervals sent, 10 and 30.
    set_packet_times(20, 99);
    Attributes({27, 1, c.base, 71, 2, c.codec, c.interval});
    EXPECT_EQ(base_codec(), c.base);
    EXPECT_EQ(g711_packet_ms(), c.want_711);
    EXPECT_EQ(cx_packet_ms(), c.want_cx);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PacketIntervals,
    ::testing::Values(PacketCase{"g723_45", 4, 4, 45, 20, 30}, PacketCase{"g729_40", 18, 18, 40, 20, 40},
                      PacketCase{"g726_other_base", 4, 2, 60, 20, 99},
                      PacketCase{"g711_10", 4, 0, 10, 10, 99}, PacketCase{"g711_30", 4, 8, 30, 20, 99},
                      PacketCase{"codec_above_18", 4, 19, 30, 20, 99}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(BoardOrders, DscpOffLeavesTheCodePointAndStoresDisabled)
{
    set_own_dscp(12);
    // The value 255 is not taken as a code point: the 12 in memory survives, and only the stored
    // switch changes.
    Attributes({89, 1, 255});
    EXPECT_EQ(own_dscp(), 12);
    // The reload drops whatever was not committed, so DISABLED below proves that the order itself
    // committed it.
    ASSERT_EQ(ConfigParamInit(), 0);
    EXPECT_EQ(Get("DIFFSERV_RTP"), "DISABLED");
}

TEST_F(BoardOrders, DiffServClassesAsStored)
{
    // The text holds the low six bits: 0xB8 is 10111000 in binary and is stored as 111000. It is
    // not shifted down as a whole DS byte would be, which would give 46 and the class PHB_EF.
    SetDiffServCodePointAll(0xB8);
    EXPECT_EQ(Get("PHBCLASS_RTP"), "PHB_UD");
    EXPECT_EQ(Get("DSCPUD_RTP"), "111000");
    // 10 is 001010 in six bits, an assured forwarding code point, so the class and the key that
    // holds the bits both change.
    SetDiffServCodePointAll(10);
    EXPECT_EQ(Get("PHBCLASS_RTP"), "PHB_AF");
    EXPECT_EQ(Get("PHBAF_RTP"), "001010");
    SetDiffServCodePointAll(46);
    EXPECT_EQ(Get("PHBCLASS_RTP"), "PHB_EF");
    EXPECT_EQ(Get("DIFFSERV_RTP"), "ENABLED");
}

TEST_F(BoardOrders, UptimeKeepsTheFirstSetting)
{
    main_state().sysup[0] = '\0';
    // The bytes are day, month, two-digit year, weekday, hour, minute and second. The weekday
    // counts from Monday as 0, so 4 prints as Fri, and year 95 becomes 1995 while 12 becomes 2012.
    const u8 t95[7] = {3, 2, 95, 4, 13, 5, 9};
    set_systemUptime(t95);
    EXPECT_STREQ(main_state().sysup, "13:05:09, Feb 3(Fri) 1995");
    const u8 t12[7] = {18, 12, 12, 1, 10, 0, 0};
    set_systemUptime(t12);
    EXPECT_STREQ(main_state().sysup, "13:05:09, Feb 3(Fri) 1995");
    // An empty text is what lets a time in. Once it is cleared, the order that was ignored above
    // is taken.
    main_state().sysup[0] = '\0';
    set_systemUptime(t12);
    EXPECT_STREQ(main_state().sysup, "10:00:00, Dec 18(Tue) 2012");
}

TEST_F(BoardOrders, CallServerInfoChangesMemoryUntilACommit)
{
    Attributes({});
    // Element 35 is the call server's MAC, kept as lower-case hex without separators, and 36 is
    // its address, kept both as dotted text and as a word in network byte order.
    std::vector<u8> ies = {35, 6, 0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03, 36, 4, 10, 1, 2, 3};
    parse_kest_info(static_cast<u16>(ies.size()), ies.data());
    EXPECT_STREQ(str_kesp_macaddr, "aabbcc010203");
    EXPECT_STREQ(str_kesp_ipaddr, "10.1.2.3");
    EXPECT_EQ(kest_ip(), inet_addr("10.1.2.3"));
    ASSERT_EQ(ConfigParamInit(), 0);   // what a restart would find
    EXPECT_NE(Get("KESPIPADDRESS"), "10.1.2.3");
}

TEST_F(BoardOrders, RestartWithoutItsElementsDoesNothing)
{
    reg_state().reset_cause = 0;
    // A restart that is taken sets retry_ticks to 1, so 777 still standing after the call shows
    // that the order was dropped.
    reg_state().retry_ticks = 777;
    std::vector<u8> ies = {6, 1, 7};
    cmd_restart(0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(reg_state().retry_ticks, 777);
    // Single-server form: the stored call-server MAC must match, and none is stored.
    ies = {35, 6, 1, 2, 3, 4, 5, 6};
    cmd_restart(0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(reg_state().retry_ticks, 777);
}

TEST_F(BoardOrders, RestartOrderRestartsRegistration)
{
    ASSERT_EQ(_InitVal(), 0);
    // This text must equal element 35 written as two hex digits a byte, so 1 to 6 gives
    // 010203040506. With another text the order would be dropped as in the test above.
    snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "010203040506");
    // Both flags start set, because a restart of the registration has to clear them.
    reg_state().callid_set = reg_state().cadence_set = 1;
    std::vector<u8> ies = {35, 6, 1, 2, 3, 4, 5, 6};
    cmd_restart(0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(reg_state().reset_cause, 1);
    EXPECT_EQ(reg_state().retry_ticks, 1);
    EXPECT_EQ(reg_state().callid_set, 0);
    EXPECT_EQ(reg_state().cadence_set, 0);
}

// A restart order with a new own address reboots only a board in local
// direct mode; DHCP, remote mode and direct sending off restart registration.
struct AddressCase {
    const char *name;
    u8 dhcp, remote, direct;
    bool reboots;
};

class RestartAddress : public BoardOrders, public ::testing::WithParamInterface<AddressCase> {};

struct Rebooted {};
// Throwing leaves cmd_restart() at the very point of the reboot, so nothing behind it runs, just
// as on a board that has gone down.
void FakeReboot() { throw Rebooted{}; }

TEST_P(RestartAddress, RebootsOnlyInLocalDirectMode)
{
    const AddressCase &c = GetParam();
    ConfigSetParam("IF0IPADDRESS", "10.10.10.246");
    // The stored cause starts at 00, so a later 11 can only come from this order.
    ConfigSetParam("RESETCAUSE", "00");
    ConfigCommit();
    set_dhcp_mode(c.dhcp);
    set_remote_mode(c.remote);
    set_direct_send_mode(c.direct);
    set_own_ip(inet_addr("10.10.10.246"));
    snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "010203040506");
    reg_state().callid_set = reg_state().cadence_set = 1;
    std::vector<u8> ies = {35, 6, 1, 2, 3, 4, 5, 6, 2, 4, 10, 10, 10, 99};
    board_set_reboot_hook(FakeReboot);
    bool rebooted = false;
    try {
        cmd_restart(0, ies.data(), static_cast<u16>(ies.size()));
    } catch (const Rebooted &) {
        rebooted = true;
    }
    // The hook is removed before the first check, since a failing ASSERT returns at once and would
    // leave it installed for later tests.
    board_set_reboot_hook(nullptr);
    EXPECT_EQ(rebooted, c.reboots);
    ASSERT_EQ(ConfigParamInit(), 0);   // what the restarted board finds
    if (c.reboots) {
        EXPECT_EQ(Get("IF0IPADDRESS"), "10.10.10.99");
        EXPECT_EQ(Get("RESETCAUSE"), "11");
        EXPECT_EQ(Get("DIRECTSEND"), "YES");
        EXPECT_NE(Get("RESET_01").find("  cmd_restart - RESET MAC"), std::string::npos) << Get("RESET_01");
    } else {
        EXPECT_EQ(Get("IF0IPADDRESS"), "10.10.10.246");
        EXPECT_NE(Get("RESETCAUSE"), "11");
        // Without a reboot the order ends like a plain restart: cause 1, the flags cleared and a
        // retry on the next tick, with the new address not stored.
        EXPECT_EQ(reg_state().reset_cause, 1);
        EXPECT_EQ(reg_state().cadence_set, 0);
        EXPECT_EQ(reg_state().retry_ticks, 1);
    }
}

// Each of the last three rows differs from the first in one mode value, so each mode is shown to
// prevent the reboot by itself.
INSTANTIATE_TEST_SUITE_P(
    Modes, RestartAddress,
    ::testing::Values(AddressCase{"local_direct", 0, 0, 1, true}, AddressCase{"dhcp", 1, 0, 1, false},
                      AddressCase{"remote", 0, 1, 1, false}, AddressCase{"direct_off", 0, 0, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

struct RangeCase {
    const char *name;
    u8 last_mac_byte;
    bool taken;
};

class KestRestartRange : public BoardOrders, public ::testing::WithParamInterface<RangeCase> {};

// Element 73 gives the first and last value allowed for the last MAC byte, both included. With 10
// and 20 the bytes 0x0A and 0x14 are taken, while 0x09 and 0x15 are not.
TEST_P(KestRestartRange, AppliesOnlyToItsMacRange)
{
    const RangeCase &c = GetParam();
    u8 mac[6];
    std::memcpy(mac, own_mac(), 6);
    mac[5] = c.last_mac_byte;
    set_own_mac(mac);
    // The stored count differs from the 7 in element 43, so the order is new to the board. When it
    // is taken, the two bytes 0x00 0x07 are stored as the text 0007.
    ConfigSetParam("RESETCOUNT", "0000");
    ConfigCommit();
    // The call id gets a known fill, so that the change to four 0xFE bytes is visible.
    memset(&callid_state().call_id[0], 0x11, 4);
    reg_state().reset_cause = 0;
    std::vector<u8> ies = {73, 2, 10, 20, 35, 6, 1, 2, 3, 4, 5, 6, 43, 2, 0x00, 0x07};
    kest_restart(0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(reg_state().reset_cause == 2, c.taken);
    if (c.taken) {
        const u8 fe[4] = {0xFE, 0xFE, 0xFE, 0xFE};
        EXPECT_EQ(memcmp(&callid_state().call_id[0], fe, 4), 0);
        EXPECT_EQ(Get("RESETCOUNT"), "0007");
    }
}

INSTANTIATE_TEST_SUITE_P(Macs, KestRestartRange,
                         ::testing::Values(RangeCase{"below", 0x09, false}, RangeCase{"low", 0x0A, true},
                                           RangeCase{"high", 0x14, true}, RangeCase{"above", 0x15, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Element 43 numbers the restart order. While callid_set is 1, a count equal to the stored one
// means the order was already carried out, so a repeat does not drop the registration again.
TEST_F(BoardOrders, KestRestartWithAHandledCountIsIgnoredWhileRegistered)
{
    ConfigSetParam("RESETCOUNT", "0007");
    ConfigCommit();
    reg_state().callid_set = 1;
    reg_state().reset_cause = 0;
    std::vector<u8> ies = {35, 6, 1, 2, 3, 4, 5, 6, 43, 2, 0x00, 0x07};
    kest_restart(0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(reg_state().reset_cause, 0);
    // Only the count changes, from 7 to 8, and the same list is now taken, with cause 2 instead of
    // the 1 that cmd_restart() leaves.
    ies.back() = 0x08;
    kest_restart(0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(reg_state().reset_cause, 2);
    EXPECT_EQ(reg_state().callid_set, 0);
}

// Element 127 is a container whose length 17 covers three inner elements of 6, 8 and 3 bytes.
// After both orders the manager's address and MAC from inside it have replaced the call server's,
// although element 36 still names 10.0.0.1.
TEST_F(BoardOrders, DualServerSwitchToTheLocalManager)
{
    snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.0.0.1");
    // 127 { 50: local manager 10.0.0.9, 54: its MAC, 51: reason 2 }
    std::vector<u8> ies = {45, 1, 2, 36, 4, 10, 0, 0, 1,
                           127, 17, 50, 4, 10, 0, 0, 9, 54, 6, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 51, 1, 2};
    kest_restart(0, ies.data(), static_cast<u16>(ies.size()));
    ies[2] = 2;
    set_dhcp_mode(1);
    cmd_restart(0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_STREQ(g_szLCMIpAddr, "10.0.0.9");
    EXPECT_STREQ(str_kesp_ipaddr, "10.0.0.9");
    EXPECT_EQ(kest_ip(), inet_addr("10.0.0.9"));
    EXPECT_STREQ(str_kesp_macaddr, "0a0b0c0d0e0f");
}

} // namespace

namespace {

class Upgrade : public BoardOrders {};

TEST_F(Upgrade, FileNameTheStoreCannotHoldIsRefused)
{
    ConfigSetParam("UPGR_FILENAME", "old.pk");
    ConfigCommit();
    std::vector<u8> ies = {2, 120};
    ies.insert(ies.end(), 120, 'n');
    // The watchdog starts switched on, so finding it on afterwards shows that the refusal came
    // before any step that turns it off.
    watchdog_enable();
    EXPECT_EQ(config_upgrade(ies.data(), static_cast<u16>(ies.size()), 0), -1);
    EXPECT_EQ(watchdog_switch(), 1) << "nothing changed, no download started";
    EXPECT_EQ(Get("UPGR_FILENAME"), "old.pk");
    // Get() gives this text when the key cannot be read, so the refused order has not created
    // UPGRADE either.
    EXPECT_EQ(Get("UPGRADE"), "<missing>");
}

} // namespace

namespace {

} // namespace

namespace {

// Call-server MAC order: only a whole 6-byte element inside the list is
// taken, stored and converted.
struct CmMacCase {
    const char *name;
    std::vector<u8> ies;
    u16 claimed;      // list length given to the handler (0: the whole list)
    const char *want; // stored text afterwards
};

class CmMac : public BoardOrders, public ::testing::WithParamInterface<CmMacCase> {};

// The call server's MAC exists as text, as six bytes and in the store. A taken order must change
// all three together, and a refused one must leave all three alone.
TEST_P(CmMac, TakesOnlyAWholeMac)
{
    const CmMacCase &c = GetParam();
    snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "010203040506");
    ConfigSetParam("KESPMACADDRESS", "010203040506");
    ConfigCommit();
    MacStrToHex(g_oKESPMacAddr, str_kesp_macaddr);
    std::vector<u8> ies = c.ies;
    // In the cut case the element needs 2 + 6 = 8 bytes but the list is said to have 6, so the MAC
    // is refused although its bytes are in the buffer.
    change_cm_mac(0, ies.data(), c.claimed ? c.claimed : static_cast<u16>(ies.size()));
    EXPECT_STREQ(str_kesp_macaddr, c.want);
    u8 want[7] = {0};
    MacStrToHex(want, c.want);
    EXPECT_EQ(0, memcmp(g_oKESPMacAddr, want, 6));
    ASSERT_EQ(ConfigParamInit(), 0);   // stored, not only in memory
    EXPECT_EQ(Get("KESPMACADDRESS"), c.want);
}

// The new MAC stands behind element 6, so the handler has to walk the list rather than look only
// at its start.
INSTANTIATE_TEST_SUITE_P(
    Orders, CmMac,
    ::testing::Values(CmMacCase{"absent", {35, 6, 9, 9, 9, 9, 9, 9}, 0, "010203040506"},
                      CmMacCase{"short", {1, 5, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, 0, "010203040506"},
                      CmMacCase{"cut_by_the_list", {1, 6, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, 6,
                                "010203040506"},
                      CmMacCase{"new", {6, 1, 7, 1, 6, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, 0,
                                "aabbccddeeff"},
                      CmMacCase{"same", {1, 6, 1, 2, 3, 4, 5, 6}, 0, "010203040506"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
