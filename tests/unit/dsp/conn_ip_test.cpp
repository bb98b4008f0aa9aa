// The IP/UDP header of a connection's packets, whole or in two parts.
#include <functional>

#include "runtime/netident.h"
#include "tests/unit/dsp/conn_env.h"

namespace {

using Bytes4 = std::array<u8, 4>;

// 10.0.0.2:5004 from 10.0.0.1:60000, each value's bytes in network order.
const SVdlConnIpParams kIp{0x0200000A, 0x8C13, 0x0100000A, 0x60EA};

} // namespace

TEST_F(Conn, WholeHeaderCarriesTheAddressesAsGivenAndTheDscp)
{
    device_net();
    make(10);
    make(11, 7);
    set_own_dscp(46);
    sim.clear_log();
    ASSERT_EQ(VDL_SetConnIpParams(10, &kIp, nullptr), 0);
    const auto hdr = sent(0x9000);
    ASSERT_EQ(hdr.size(), 1u);
    EXPECT_EQ(hdr[0].len, 38);
    const simdsp::ChanView v = view(10);
    EXPECT_EQ(v.tos, 0xB8);
    EXPECT_EQ(v.srcIp, (Bytes4{10, 0, 0, 1}));
    EXPECT_EQ(v.dstIp, (Bytes4{10, 0, 0, 2}));
    EXPECT_EQ(v.srcPort, 60000);
    EXPECT_EQ(v.dstPort, 5004);
    EXPECT_EQ(vp(10)->stIpHdr.ucTos, 0xB8);   // kept for the next header
    // The channel keeps no addresses from the whole header.
    EXPECT_EQ(DMGR_GetConnection(10)->uiDestIp, 0u);

    // A later DSCP goes into the next header; a fax connection keeps its own.
    set_own_dscp(10);
    ASSERT_EQ(VDL_SetConnIpParams(10, &kIp, nullptr), 0);
    EXPECT_EQ(view(10).tos, 40);
    const u8 faxTos = fp(11)->stIpHdr.ucTos;
    ASSERT_EQ(VDL_SetConnIpParams(11, &kIp, nullptr), 0);
    EXPECT_EQ(view(11).tos, faxTos);
    EXPECT_EQ(DMGR_GetConnection(11)->ucIpHdrSet, 1);
}

TEST_F(Conn, HeaderInTwoPartsIsSentOnceBothAreKnown)
{
    device_net();
    make(10);
    sim.clear_log();
    EXPECT_EQ(VDL_SetConnDestIpUdp(10, 0x0300000A, 0x8C13, nullptr), -68019);
    EXPECT_TRUE(sim.log().empty());
    EXPECT_EQ(DMGR_GetConnection(10)->uiDestIp, 0x0300000Au);   // kept
    ASSERT_EQ(VDL_SetConnSrcUdp(10, 0x60EA, nullptr), 0);
    const simdsp::ChanView v = view(10);
    EXPECT_EQ(v.srcIp, (Bytes4{192, 168, 1, 5}));   // the device's own
    EXPECT_EQ(v.dstIp, (Bytes4{10, 0, 0, 3}));
    EXPECT_EQ(v.srcPort, 60000);
    EXPECT_EQ(v.dstPort, 5004);
    EXPECT_EQ(DMGR_GetConnection(10)->ucIpHdrSet, 1);

    // A destination port of 0 is missing, even with the source port known.
    make(11);
    ASSERT_EQ(VDL_SetConnSrcUdp(11, 0x60EA, nullptr), -68020);
    EXPECT_EQ(VDL_SetConnDestIpUdp(11, 0x0300000A, 0, nullptr), -68020);
    EXPECT_EQ(DMGR_GetConnection(11)->ucIpHdrSet, 0);
}

TEST_F(Conn, HeaderNeedsTheDeviceInIpModeWithItsAddress)
{
    make(10);
    // ALT mode (set by the application's own commands): every call refused.
    DMGR_GetDevice(0)->ucIpMode = 2;
    sim.clear_log();
    EXPECT_EQ(VDL_SetConnIpParams(10, &kIp, nullptr), -68014);
    EXPECT_EQ(VDL_SetConnDestIpUdp(10, 1, 2, nullptr), -68014);
    EXPECT_EQ(VDL_SetConnSrcUdp(10, 2, nullptr), -68014);
    EXPECT_TRUE(sim.log().empty());
    DMGR_GetDevice(0)->ucIpMode = 0;

    // IP services on, but the DSP refused the address: no source yet.
    ASSERT_EQ(VDL_SetEthMac(0, 1, kBoardMac, kGwMac, nullptr), 0);
    sim.conns().refuse(0x0303, 5);
    SVdlIpAddrInfo ip{};
    ip.ucCount = 1;
    ip.auiAddr[0] = kBoardIp;
    ASSERT_EQ(VDL_SetDeviceIPAddr(0, &ip, nullptr), -5);
    ASSERT_EQ(DMGR_GetDevice(0)->ucIpMode, 1);
    sim.clear_log();
    EXPECT_EQ(VDL_SetConnDestIpUdp(10, 1, 2, nullptr), -68018);
    EXPECT_TRUE(sim.log().empty());
}

TEST_F(Conn, HeaderRefusals)
{
    device_net();
    make(10);
    make(12, 5);   // a channel neither VoIP nor FoIP
    sim.clear_log();
    EXPECT_EQ(VDL_SetConnIpParams(10, nullptr, nullptr), -68004);
    EXPECT_EQ(VDL_SetConnIpParams(99, &kIp, nullptr), -68002);
    EXPECT_EQ(VDL_SetConnDestIpUdp(99, 1, 2, nullptr), -68002);
    EXPECT_EQ(VDL_SetConnSrcUdp(99, 2, nullptr), -68002);
    EXPECT_EQ(VDL_SetConnIpParams(12, &kIp, nullptr), -68004);
    EXPECT_EQ(VDL_SetConnSrcUdp(12, 2, nullptr), -68007);
    EXPECT_TRUE(sim.log().empty());
    // The DSP refuses the header: the flag stays clear and enable still fails.
    sim.conns().refuse(0x9000, 2);
    EXPECT_EQ(VDL_SetConnIpParams(10, &kIp, nullptr), -2);
    EXPECT_EQ(DMGR_GetConnection(10)->ucIpHdrSet, 0);
    EXPECT_EQ(VDL_EnableConnection(10, nullptr), -68022);
    // A pending call that fails in its launch step gets the failure back.
    SVdlRequest rq{4, record_done};
    DMGR_GetDevice(0)->ucIpMode = 2;
    EXPECT_EQ(VDL_SetConnIpParams(10, &kIp, &rq), -68014);
    EXPECT_EQ(g_done.count(), 0u);
    DMGR_GetDevice(0)->ucIpMode = 1;
    EXPECT_EQ(VDL_SetConnIpParams(10, &kIp, &rq), -68012);
    ASSERT_TRUE(g_done.wait(1, 3000));
    EXPECT_EQ(g_done.seen[0], (std::pair<u32, i32>{10, 0}));
}
