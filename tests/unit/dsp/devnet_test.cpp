// Device network settings and TDM buses against the in-process DSP.
#include <cstring>

#include "tests/unit/dsp/dsp_env.h"

namespace {

// Reduces the log to its function codes in the order received, so one comparison checks what was
// sent, in which order, and that nothing else went out.
std::vector<u16> fcs(const std::vector<simdsp::Cmd> &log)
{
    std::vector<u16> v;
    for (const auto &c : log) v.push_back(c.fc);
    return v;
}

// The first byte 2 marks both as locally administered unicast addresses; they differ only in the
// last byte.
const u8 kSrc[6] = {2, 0, 0, 0, 0, 1}, kDst[6] = {2, 0, 0, 0, 0, 2};

SVdlIpAddrInfo single(u32 ip)
{
    SVdlIpAddrInfo i{};
    i.ucCount = 1;
    i.auiAddr[0] = ip;
    i.aucOpt[0] = 1;
    i.aucOpt[1] = 2;
    return i;
}

// TDM record: mode, count, then entries of bus number and value 32.
std::vector<u8> tdm(u16 mode, u8 count, u8 entries, u16 value = 32)
{
    // A 4-byte head and 20 bytes per entry, with room for one entry even when none is asked for.
    // count and entries are separate, so a record can announce a number of buses other than the
    // one it holds.
    std::vector<u8> r(4 + 20 * (entries ? entries : 1), 0);
    r[0] = (u8)mode;
    r[2] = count;
    for (u8 e = 0; e < entries; e++) {
        u8 *p = &r[4 + 20 * e];
        p[0] = e;
        p[1] = 1;
        // The value is stored low byte first: 1024 becomes 0x00 and 0x04.
        p[10] = (u8)value;
        p[11] = (u8)(value >> 8);
    }
    return r;
}

} // namespace

TEST_F(DspLib, DeviceAddressNeedsTheEthernetHeaderFirst)
{
    SVdlIpAddrInfo ip = single(0x0501A8C0);
    EXPECT_EQ(VDL_SetDeviceIPAddr(0, &ip, nullptr), -68014);
    // The refusal comes before anything is sent.
    EXPECT_TRUE(sim.log().empty());
    EXPECT_EQ(VDL_SetEthMac(0, 1, kSrc, nullptr, nullptr), -68005);
    EXPECT_EQ(VDL_SetEthMac(0, 2, kSrc, kDst, nullptr), -68004);
    EXPECT_EQ(VDL_SetEthMac(9, 1, kSrc, kDst, nullptr), -68001);
    ASSERT_EQ(VDL_SetEthMac(0, 1, kSrc, kDst, nullptr), 0);
    EXPECT_EQ(DMGR_GetDevice(0)->ucEthHdrSet, 1);

    // A device that needs a boot also gets ARP and ICMP.
    DMGR_GetDevice(0)->ucBootReq = 1;
    // The log still holds the commands of the header call; clearing it leaves just those of the
    // address call.
    sim.clear_log();
    ASSERT_EQ(VDL_SetDeviceIPAddr(0, &ip, nullptr), 0);
    auto log = sim.log();
    EXPECT_EQ(fcs(log), (std::vector<u16>{0x0302, 0x0303, 0x0105, 0x0304}));
    EXPECT_EQ(log[0].word(8), 0x0201);
    EXPECT_EQ(log[1].word(8), 0xA8C0);   // bytes C0 A8 01 05 as stored
    EXPECT_EQ(log[1].word(10), 0x0501);
    EXPECT_EQ(DMGR_GetDevice(0)->uiOwnIp, 0x0501A8C0u);
    EXPECT_EQ(DMGR_GetDevice(0)->ucAddrMode, 2);

    SVdlIpAddrInfo list{};
    list.ucCount = 3;
    list.ucMode = 1;
    list.auiAddr[0] = 1;
    list.auiAddr[2] = 3;
    EXPECT_EQ(VDL_SetDeviceIPAddr(0, &list, nullptr), -68004);   // single, then a list
    SVdlIpAddrInfo zero = single(0);
    EXPECT_EQ(VDL_SetDeviceIPAddr(0, &zero, nullptr), -68004);
    SVdlIpAddrInfo many = single(1);
    // The record is otherwise built like the accepted one, so the count is what stands out.
    many.ucCount = 11;
    EXPECT_EQ(VDL_SetDeviceIPAddr(0, &many, nullptr), -68004);
}

TEST_F(DspLib, TdmRecordsAreCheckedThenSentBusByBus)
{
    // The board's start-up record.
    const u8 board[24] = {1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0x20, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(VDL_SetTDMParams(0, board, nullptr), 0);
    auto log = sim.log();
    ASSERT_EQ(fcs(log), (std::vector<u16>{0x0417, 0x0405, 0x0407}));
    EXPECT_EQ(log[0].word(8), 1);
    EXPECT_EQ(log[1].word(8), 1);
    EXPECT_EQ(log[2].words, (std::vector<u16>{0, 0x8220, 0x0400, 0, 0}));

    // Modes 3 and, with two buses, 1 are refused, as are the values 2 and 1024. An accepted record
    // sends two common commands and then one 0x0407 per bus, so four buses give six commands; a
    // count of 0 still sends one bus.
    const struct {
        std::vector<u8> rec;
        i32 result;
        std::vector<u16> sent;
    } cases[] = {
        {tdm(3, 1, 1), -68004, {}},
        {tdm(1, 2, 2), -68004, {}},
        {tdm(2, 1, 1, 2), -68004, {}},
        {tdm(2, 1, 1, 1024), -68004, {}},
        {tdm(4, 4, 4), 0, {0x0417, 0x0405, 0x0407, 0x0407, 0x0407, 0x0407}},
        {tdm(2, 0, 1), 0, {0x0417, 0x0405, 0x0407}},
    };
    for (const auto &c : cases) {
        // With an empty log, a refused record must leave it empty: a bad entry may not be noticed
        // after half the commands have gone.
        sim.clear_log();
        EXPECT_EQ(VDL_SetTDMParams(0, c.rec.data(), nullptr), c.result);
        log = sim.log();
        EXPECT_EQ(fcs(log), c.sent);
        if (c.sent.size() == 6) {
            // Each bus command carries its bus number shifted left by two, so bus 3 shows 12.
            for (int e = 0; e < 4; e++) EXPECT_EQ(log[2 + e].word(14), e << 2) << e;
        }
    }
    EXPECT_EQ(VDL_SetTDMParams(0, nullptr, nullptr), -68004);
    DMGR_GetDevice(0)->ucDevState = DEV_NOT_BOOTED;
    EXPECT_EQ(VDL_SetTDMParams(0, board, nullptr), -68016);
    // The state was forced by hand and is put back before TearDown closes the library.
    DMGR_GetDevice(0)->ucDevState = DEV_UP;
}

TEST_F(DspLib, ConnectionEthernetHeaderClosesAndReopensAnOpenVoicePath)
{
    ASSERT_EQ(VDL_CreateConnection(0, 10, 2, 0, 1, nullptr, nullptr), 0);
    DMGR_GetDevice(0)->ucIpMode = 2;
    ASSERT_EQ(VDL_EnableConnection(10, nullptr), 0);
    sim.clear_log();
    // The arguments 10 and 0 address connection 10, where the earlier tests use 0 and 1 for the
    // device.
    ASSERT_EQ(VDL_SetEthMac(10, 0, kSrc, kDst, nullptr), 0);
    auto log = sim.log();
    ASSERT_EQ(fcs(log), (std::vector<u16>{0x8000, 0x9010, 0x8000}));
    // The first 0x8000 carries 0 and closes the path, the last carries 1 and opens it again, so
    // the header changes only while the path is shut.
    EXPECT_EQ(log[0].word(8), 0);
    EXPECT_EQ(log[1].cls, 2);
    EXPECT_EQ(log[2].word(8), 1);
    // Disabled: only the header.
    ASSERT_EQ(VDL_DisableConnection(10, nullptr), 0);
    // Cleared after the disable, so what is compared comes from the header call alone.
    sim.clear_log();
    ASSERT_EQ(VDL_SetEthMac(10, 0, kSrc, kDst, nullptr), 0);
    EXPECT_EQ(fcs(sim.log()), (std::vector<u16>{0x9010}));
}
