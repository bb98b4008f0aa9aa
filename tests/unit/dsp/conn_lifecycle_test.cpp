// A connection's life as the board drives it: the device's network set-up,
// creation, IP header, enable, and destroy, read back from what the DSP was
// told.
#include <atomic>
#include <cstring>
#include <functional>

#include "runtime/netident.h"
#include "tests/unit/dsp/conn_env.h"

using simdsp::Fault;

namespace {

// The board's TDM record: one bus, options at bytes 1 and 7 and 13, value 32.
const u8 kTdm[24] = {1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 32, 0, 0, 1, 0, 0, 0, 0, 0, 0};

std::array<u8, 6> mac(const u8 *m)
{
    std::array<u8, 6> a{};
    std::memcpy(a.data(), m, 6);
    return a;
}

} // namespace

TEST_F(Conn, DeviceSetUpReachesTheDspInOrder)
{
    // The address before any Ethernet header is refused and nothing is sent.
    SVdlIpAddrInfo ip{};
    ip.ucCount = 1;
    ip.auiAddr[0] = kBoardIp;
    ip.aucOpt[0] = 1;
    ip.aucOpt[1] = 2;
    EXPECT_EQ(VDL_SetDeviceIPAddr(0, &ip, nullptr), -68014);
    EXPECT_TRUE(sim.log().empty());
    EXPECT_FALSE(sim.conns().device().ownIpSet);

    set_own_vlan_tag(100);
    set_own_priority_tag(5);
    ASSERT_EQ(VDL_SetEthMac(0, 1, kBoardMac, kGwMac, nullptr), 0);
    ASSERT_EQ(VDL_SetDeviceIPAddr(0, &ip, nullptr), 0);
    ASSERT_EQ(VDL_SetTDMParams(0, kTdm, nullptr), 0);
    EXPECT_EQ(fcs(), (std::vector<u16>{0x0100, 0x0302, 0x0303, 0x0417, 0x0405, 0x0407}));

    const simdsp::DevView d = sim.conns().device();
    EXPECT_EQ(d.eth.src, mac(kBoardMac));
    EXPECT_EQ(d.eth.dst, mac(kGwMac));
    EXPECT_TRUE(d.eth.tagged);
    EXPECT_EQ(d.eth.tci, 0xA064);   // priority 5, VLAN 100
    EXPECT_EQ(d.eth.etherType, 0x0800);
    EXPECT_EQ(d.ipService, 0x0201);
    EXPECT_EQ(d.ownIp, kBoardIp);
    EXPECT_FALSE(d.arp);   // device 0 needs no boot
    EXPECT_EQ(d.tdmMode, 1);
    EXPECT_EQ(d.tdmBuses, 1);
    ASSERT_EQ(d.tdmEntries.size(), 1u);
    EXPECT_EQ(d.tdmEntries[0], (std::array<u16, 4>{0x8220, 0x0400, 0, 0}));

    // Untagged when there is no VLAN.
    set_own_vlan_tag(0xFFFF);
    ASSERT_EQ(VDL_SetEthMac(0, 1, kBoardMac, kGwMac, nullptr), 0);
    EXPECT_FALSE(sim.conns().device().eth.tagged);
    EXPECT_EQ(sim.conns().device().eth.etherType, 0x0800);
}

TEST_F(Conn, FirstConnectionIsCreatedAndLoadedOnItsOwnChannel)
{
    make(10, 2, 3);
    EXPECT_EQ(fcs(), (std::vector<u16>{0x010A, 0x0013, 0x0010, 0x8001, 0x8000, 0x8006, 0x8090, 0x8005, 0x805B,
                                       0x8002, 0x8092}));
    const u16 id = msp(10);
    EXPECT_TRUE(sim.conns().has_channel(id));
    EXPECT_TRUE(sim.conns().device().multiCmd);
    const simdsp::ChanView v = view(10);
    EXPECT_EQ(v.op, 1);                       // the voice path is open
    EXPECT_EQ(v.pt, vp(10)->stVopena.uRtpHeaderPT);
    EXPECT_EQ(v.ssrc, vp(10)->stVopena.uSSRC);
    EXPECT_EQ(v.interval, vp(10)->aucVceOpt[0]);
    EXPECT_EQ(v.law, 1);

    // A second one gets a channel of its own and skips the device steps.
    sim.clear_log();
    make(11, 7, 4);
    EXPECT_EQ(fcs(), (std::vector<u16>{0x0010, 0x8003, 0x8026}));
    EXPECT_NE(msp(11), id);
    EXPECT_EQ(sim.conns().channels(), (std::set<u16>{id, msp(11)}));
    EXPECT_EQ(view(11).faxLvl, fp(11)->ucFaxLvl);
}

TEST_F(Conn, RefusedOptionMessageLeavesTheConnectionToBeDestroyed)
{
    sim.conns().refuse(0x8090, 9);
    EXPECT_EQ(VDL_CreateConnection(0, 10, 2, 0, 1, nullptr, nullptr), -9);
    // Registered, its DSP channel in existence: the caller removes it.
    ASSERT_NE(DMGR_GetConnection(10), nullptr);
    const u16 id = msp(10);
    EXPECT_TRUE(sim.conns().has_channel(id));
    ASSERT_EQ(VDL_DestroyConnection(10, nullptr), 0);
    EXPECT_EQ(DMGR_GetConnection(10), nullptr);
    EXPECT_FALSE(sim.conns().has_channel(id));
    EXPECT_TRUE(sim.conns().channels().empty());
    // The freed channel number is the DSP's to give again.
    make(12);
    EXPECT_EQ(msp(12), id);
}

TEST_F(Conn, EnableNeedsTheIpHeaderOnceTheDeviceHasItsAddress)
{
    device_net();
    make(10);
    sim.clear_log();
    EXPECT_EQ(VDL_EnableConnection(10, nullptr), -68022);
    EXPECT_TRUE(sim.log().empty());

    SVdlConnIpParams ip{0x0200000A, 0x8C13, 0x0100000A, 0x60EA};   // 10.0.0.2:5004 from 10.0.0.1:60000
    ASSERT_EQ(VDL_SetConnIpParams(10, &ip, nullptr), 0);
    EXPECT_EQ(DMGR_GetConnection(10)->ucIpHdrSet, 1);
    ASSERT_EQ(VDL_EnableConnection(10, nullptr), 0);
    EXPECT_FALSE(view(10).disabled);
    // Through a relay: the connection's own Ethernet header, tagged as the
    // settings say, with the open path closed and reopened around it.
    const u8 relay[6] = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55};
    set_own_vlan_tag(7);
    set_own_priority_tag(6);
    ASSERT_EQ(VDL_SetEthMac(10, 0, kBoardMac, relay, nullptr), 0);
    const simdsp::ChanView v = view(10);
    EXPECT_EQ(v.eth.dst, mac(relay));
    EXPECT_EQ(v.eth.src, mac(kBoardMac));
    EXPECT_TRUE(v.eth.tagged);
    EXPECT_EQ(v.eth.tci, 0xC007);
    ASSERT_GE(v.vopena.size(), 2u);
    EXPECT_EQ(v.vopena[v.vopena.size() - 2].first, 0);
    EXPECT_EQ(v.op, 1);
    ASSERT_EQ(VDL_DisableConnection(10, nullptr), 0);
    EXPECT_TRUE(view(10).disabled);
    // A fax connection needs its header as well.
    make(11, 7);
    EXPECT_EQ(VDL_EnableConnection(11, nullptr), -68022);
}

TEST_F(Conn, CallsOnAConnectionBeingDestroyedAreRefused)
{
    device_net();
    make(10);
    const u16 id = msp(10);
    sim.clear_log();
    // The close of the voice path is answered late, so the destroy is
    // still running while the other calls come.
    sim.add_fault({0x8000, Fault::Delay, 1000, 1});
    SVdlRequest rq{1, record_done};
    ASSERT_EQ(VDL_DestroyConnection(10, &rq), -68012);
    SVdlConnIpParams ip{1, 2, 3, 4};
    SVdlT38Options t38{};
    const std::vector<std::pair<const char *, std::function<i32()>>> calls = {
        {"codec", [] { return VDL_SetCodecType(10, 1, nullptr); }},
        {"interval", [] { return VDL_SetPacketInterval(10, 20, nullptr); }},
        {"payload", [] { return VDL_SetPayloadType(10, 0, 0, 0, nullptr); }},
        {"ssrc", [] { return VDL_SetRtpSsrcHeader(10, 7, nullptr); }},
        {"echo", [] { return VDL_EchoCancellorReset(10, nullptr); }},
        {"nte", [] { return VDL_SendNteEvent(10, 1, 0, 0, 0, 0, nullptr); }},
        {"t38", [&] { return VDL_ConfigureT38Options(10, &t38, nullptr); }},
        {"ip", [&] { return VDL_SetConnIpParams(10, &ip, nullptr); }},
        {"dest", [] { return VDL_SetConnDestIpUdp(10, 1, 2, nullptr); }},
        {"src", [] { return VDL_SetConnSrcUdp(10, 2, nullptr); }},
        {"enable", [] { return VDL_EnableConnection(10, nullptr); }},
        {"eth", [] { return VDL_SetEthMac(10, 0, kBoardMac, kGwMac, nullptr); }},
    };
    for (const auto &[name, call] : calls) EXPECT_EQ(call(), -68027) << name;
    // A pending call is refused the same way, and never called back.
    SVdlRequest rq2{2, record_done};
    EXPECT_EQ(VDL_SetCodecType(10, 1, &rq2), -68027);

    ASSERT_TRUE(g_done.wait(1, 3000));
    EXPECT_EQ(g_done.seen[0], (std::pair<u32, i32>{10, 0}));
    EXPECT_EQ(fcs(), (std::vector<u16>{0x8000, 0x0011}));   // nothing else reached the DSP
    EXPECT_FALSE(sim.conns().has_channel(id));
    EXPECT_EQ(VDL_SetCodecType(10, 1, nullptr), -68002);
}
