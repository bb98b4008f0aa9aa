// The information LLDPDU on eth0 and the transmit machine's timing, read
// from the wire on the peers' end and checked against bytes worked out by
// hand.
#include <gtest/gtest.h>

#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/startup.h"
#include "lldp/agent.h"
#include "lldp/lldp.h"
#include "lldp/tx.h"
#include "lldp/values.h"
#include "tests/unit/lldp/lldp_env.h"

using namespace lldp_test;

namespace {

// The members are built in this order and torn down in reverse: Peer binds to peer0, which exists
// only once Veth has made the pair. TearDown frees the port before either goes. As the raw socket
// is open before start() runs, the first LLDPDU waits in its queue.
struct Frame : ::testing::Test {
    Root root;
    Veth veth;
    Peer peer;
    lldp_port *port = nullptr;

    // Gives each test the same untagged start, with 65535 as the tag value for no VLAN. A test
    // that wants other values sets them before it calls start().
    void SetUp() override
    {
        set_own_mac(kBoardMac);
        set_own_vlan_tag(65535);
        set_own_priority_tag(0);
        set_own_dscp(0);
    }
    void TearDown() override { lldp_port_free(port); }

    // The values as the start fills them, then a port on eth0 that sends
    // its first LLDPDU; that LLDPDU.
    Bytes start(const char *med)
    {
        // Both keys are written before lldp_init_val(), which reads the enable flags from the
        // store. The result is empty when the port can't be opened or no frame comes within a
        // second.
        ConfigSetParam("LLDP_CTRL_LAN1", "1");
        ConfigSetParam("LLDP_MEDCTRL_LAN1", med);
        lldp_init_val();
        initializeTLVFunctionValidators();
        port = socketInitializeLLDP("eth0", veth.index);
        if (!port) return {};
        lldp_port_start(port);
        return peer.next(1000);
    }
    Bytes index_bytes() const
    {
        // The interface number goes out high byte first, so index 5 gives 00 00 00 05.
        return {u8(veth.index >> 24), u8(veth.index >> 16), u8(veth.index >> 8), u8(veth.index)};
    }
};

} // namespace

TEST_F(Frame, FirstLldpduWithoutMedIsTheHundredBytesOfTheBasicTlvs)
{
    const Bytes f = start("0");
    // Each TLV opens with type * 2 plus the length's ninth bit, then the low length byte: type 8
    // with 12 bytes is 10 0C. The sizes are 14 for the Ethernet header, then 8 + 9 + 4 + 6 + 6 +
    // 31 + 6 + 14 and 2 for the End, 100 in all.
    const Bytes expected = cat({
        {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xCC},
        {0x02, 0x06, 0x05, 0x01, 10, 1, 2, 3},                    // chassis: network address, IPv4
        {0x04, 0x07, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01},   // port: MAC address
        {0x06, 0x02, 0x00, 0x78},                                 // TTL 120
        {0x08, 0x04}, text("eth0"),
        {0x0A, 0x04}, text("RUMO"),
        {0x0C, 0x1D}, text("Tovra RUMO-6.0Be, 18 DEC 2012"),
        {0x0E, 0x04, 0x00, 0x20, 0x00, 0x20},                     // telephone, twice
        {0x10, 0x0C, 0x05, 0x01, 10, 1, 2, 3, 0x03}, index_bytes(), {0x00},
        {0x00, 0x00},
    });
    ASSERT_EQ(expected.size(), 100u);
    EXPECT_EQ(f, expected);
    EXPECT_EQ(port->tx.statsFramesOutTotal, 1u);
    // The buffer is clean for the next frame.
    for (u32 i = 0; i < port->tx.framesize; i++) ASSERT_EQ(port->tx.frame[i], 0) << i;
}

TEST_F(Frame, WithoutAnAddressTheChassisAndManagementAddressAreZero)
{
    // The address Veth gave is removed before start(), so the first LLDPDU is already built
    // without one.
    std::system("ip addr flush dev eth0");
    const auto t = tlvs_of(start("0"));
    ASSERT_GE(t.size(), 9u);
    EXPECT_EQ(t[0], (Bytes{0x02, 0x06, 0x05, 0x01, 0, 0, 0, 0}));
    // The address follows two header bytes, the address length and the address subtype, hence
    // offset 4.
    EXPECT_EQ(Bytes(t[7].begin() + 4, t[7].begin() + 8), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(t[2], (Bytes{0x06, 0x02, 0x00, 0x78}));
}

TEST_F(Frame, MedTlvsFollowTheBasicOnesInOrderWithoutAssetId)
{
    set_own_vlan_tag(100);
    set_own_priority_tag(5);
    set_own_dscp(46);
    const auto t = tlvs_of(start("1"));
    char serial[13];
    std::snprintf(serial, sizeof serial, "%02x%02x%02x%02x%02x%02x", kBoardMac[0], kBoardMac[1], kBoardMac[2],
                  kBoardMac[3], kBoardMac[4], kBoardMac[5]);
    char hw[8];
    std::snprintf(hw, sizeof hw, "%d", main_state().board_issue);
    char fw[64] = {};
    get_lldp_firmware_revision(fw, sizeof fw);
    // The length counts the three OUI bytes and the subtype besides the text, hence the 4.
    auto inv = [](u8 subtype, const char *v) {
        return cat({{u8(0xFE), u8(4 + std::strlen(v)), 0x00, 0x12, 0xBB, subtype}, text(v)});
    };
    const std::vector<Bytes> med = {
        {0xFE, 0x09, 0x00, 0x12, 0x0F, 0x01, 0x03, 0x24, 0x00, 0x00, 0x10},
        {0xFE, 0x07, 0x00, 0x12, 0xBB, 0x01, 0x00, 0x23, 0x02},
        {0xFE, 0x08, 0x00, 0x12, 0xBB, 0x02, 0x01, 0x40, 0xC9, 0x6E},
        inv(5, hw), inv(6, fw), inv(7, "60Be"), inv(8, serial), inv(9, "Bremmark-QX"), inv(10, "RUMO"),
        {0x00, 0x00},
    };
    // Eight basic TLVs come first. The list holds ten more with the End, so an additional asset ID
    // TLV would break the count.
    ASSERT_EQ(t.size(), 8 + med.size());
    for (size_t i = 0; i < med.size(); i++) EXPECT_EQ(t[8 + i], med[i]) << "MED TLV " << i;
}

TEST_F(Frame, UntaggedPolicyCarriesNoVlan)
{
    set_own_priority_tag(5);
    set_own_dscp(46);
    const auto t = tlvs_of(start("1"));
    ASSERT_GE(t.size(), 11u);
    // Entry 10 follows the eight basic TLVs, the 802.3 one and the MED capabilities. Without a tag
    // the flag and the VLAN bits are zero, and priority 5 (5 * 64 = 0x140) with DSCP 46 (0x2E)
    // leaves 00 01 6E.
    EXPECT_EQ(t[10], (Bytes{0xFE, 0x08, 0x00, 0x12, 0xBB, 0x02, 0x01, 0x00, 0x01, 0x6E}));
}

TEST_F(Frame, LldpdusLeaveAtStartThenAtTick31ThenEvery31Ticks)
{
    ASSERT_EQ(start("0").size(), 100u);
    std::vector<int> sent;
    for (int tick = 1; tick <= 100; tick++) {
        const u64 before = port->tx.statsFramesOutTotal;
        lldp_port_tick(port);
        if (port->tx.statsFramesOutTotal != before) sent.push_back(tick);
    }
    EXPECT_EQ(sent, (std::vector<int>{31, 62, 93}));
    int frames = 0;
    while (!peer.next(50).empty()) frames++;
    // start() has already taken the first LLDPDU off the socket, so the three periodic ones
    // remain.
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(port->tx.txTTL, 120);
}

TEST_F(Frame, MedSwitchedOnShowsInTheNextPeriodicLldpdu)
{
    ASSERT_EQ(start("0").size(), 100u);
    set_lldp_med_enabled(1);
    Bytes f;
    for (int tick = 1; tick <= 31 && f.empty(); tick++) {
        lldp_port_tick(port);
        // The first 30 ticks only look at the socket without waiting; tick 31 allows a second for
        // the frame to arrive.
        f = peer.next(tick == 31 ? 1000 : 0);
        if (tick < 31) {
            ASSERT_TRUE(f.empty()) << tick;
        }
    }
    const auto t = tlvs_of(f);
    ASSERT_GT(t.size(), 9u);
    // Without MED, entry 8 is the End; a first byte of 0xFE (type 127) there shows that MED TLVs
    // now follow the basic ones.
    EXPECT_EQ(t[8][0], 0xFE);
}

TEST(FrameSmallMtu, TlvsThatDoNotFitAreLeftOutAndTheEndStays)
{
    Root root;
    // With 66 bytes to fill, the frame reaches 47 after the system name, and the 31 bytes of the
    // system description would take it to 78.
    Veth veth(true, 68);
    Peer peer;
    set_own_mac(kBoardMac);
    ConfigSetParam("LLDP_MEDCTRL_LAN1", "1");
    lldp_init_val();
    lldp_port *port = socketInitializeLLDP("eth0", veth.index);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->tx.framesize, 66u);
    lldp_port_start(port);
    const Bytes f = peer.next(1000);
    ASSERT_LE(f.size(), 66u);
    const auto t = tlvs_of(f);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), (Bytes{0x00, 0x00}));
    EXPECT_EQ(t[0][0], 0x02);
    lldp_port_free(port);
}
