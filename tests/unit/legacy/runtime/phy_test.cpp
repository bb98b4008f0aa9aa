// The older build's PHY modes against a PHY model behind the MDIO hooks:
// direct accesses (no retries), forced modes only on a live link with a
// bounded wait for its return, the configured mode as the reported one.
#include "board/clock.h"
#include "runtime/phy.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PhyModel {
    u16 reg[32] = {};
    int link_back_after = -1;   // status reads after a mode write until the link is up; -1 never
    int reads = 0, writes = 0;
    bool mode_written = false;
    std::vector<u16> controls;  // values written to the control register
};
PhyModel phy;

u16 model_read(u32 address, u32 r)
{
    phy.reads++;
    if (address != 2)
        return MDIO_FAILED;
    if (r == MII_STATUS && phy.mode_written && phy.link_back_after >= 0 && phy.link_back_after-- == 0)
        phy.reg[MII_STATUS] |= MII_ST_LINK;
    return phy.reg[r & 31];
}

i32 model_write(u32 address, u32 r, u32 v)
{
    phy.writes++;
    if (address != 2)
        return -1;
    if (r == MII_CONTROL) {
        phy.controls.push_back(u16(v));
        if (v & MII_CTL_RESET) {
            v &= ~MII_CTL_RESET;   // the reset ends at once
        } else {
            phy.mode_written = true;
            phy.reg[MII_STATUS] &= u16(~MII_ST_LINK);   // the link drops while the mode changes
        }
    }
    phy.reg[r & 31] = u16(v);
    return 0;
}

class OlderPhy : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The waits for the PHY run on virtual time: each moves the clock.
        bench_clock_virtual(true);
        phy = PhyModel{};
        phy.reg[MII_CONTROL] = 0x3100;   // auto-negotiation, 100 Mbit/s, full duplex
        phy.reg[MII_STATUS] = 0x7809 | MII_ST_LINK;
        phy.reg[MII_PHY_STATUS] = 0x0018;   // the PHY's own view: 100 full
        g_phyMdio = {model_read, model_write};
    }
    void TearDown() override { g_phyMdio = {}; }
};

TEST_F(OlderPhy, ForcedModeOnALiveLinkWaitsForItsReturn)
{
    phy.link_back_after = 3;
    EXPECT_EQ(setphylink(0, 0, 0), 1);
    ASSERT_EQ(phy.controls.size(), 2u);
    EXPECT_EQ(phy.controls[0], 0x3100 | MII_CTL_RESET);
    EXPECT_EQ(phy.controls[1], 0x0000) << "10 Mbit/s half, auto-negotiation off";

    phy = PhyModel{};
    phy.reg[MII_CONTROL] = 0x1000;
    phy.reg[MII_STATUS] = MII_ST_LINK;
    phy.link_back_after = 0;
    EXPECT_EQ(setphylink(0, 1, 1), 1);
    EXPECT_EQ(phy.controls.back(), 0x2100);
}

TEST_F(OlderPhy, DeadLinkChangesNothing)
{
    phy.reg[MII_STATUS] &= u16(~MII_ST_LINK);
    EXPECT_EQ(setphylink(0, 1, 1), 0);
    EXPECT_EQ(phy.writes, 0);
}

TEST_F(OlderPhy, LinkThatStaysDownEndsTheWaitWithZero)
{
    phy.link_back_after = -1;
    const i64 t0 = board_mono_us();
    EXPECT_EQ(setphylink(0, 1, 0), 0);
    const i64 ms = (board_mono_us() - t0) / 1000;
    EXPECT_GE(ms, 4500);
    EXPECT_LT(ms, 8000);
}

TEST_F(OlderPhy, ReportsTheConfiguredModeNotTheNegotiatedOne)
{
    phy.link_back_after = 0;
    ASSERT_EQ(setphylink(0, 0, 0), 1);
    u32 full = 9, fast = 9, link = 9;
    EXPECT_EQ(getphylink(0, &full, &fast, &link), 1);
    EXPECT_EQ(full, 0u);
    EXPECT_EQ(fast, 0u);
    EXPECT_EQ(link, 1u);
}

TEST_F(OlderPhy, AutoNegotiationOnADeadLinkKeepsSpeedAndDuplex)
{
    phy.reg[MII_STATUS] = 0x7809;
    phy.reg[MII_CONTROL] = 0x2900;   // 100 Mbit/s, full, powered down
    u32 full = 0, fast = 0;
    EXPECT_EQ(miiautonego(0, &full, &fast), 0);
    EXPECT_EQ(phy.reg[MII_CONTROL], 0x3100);
}

TEST_F(OlderPhy, AccessesAreNotRetried)
{
    g_phyMdio.read = [](u32, u32) -> u16 {
        phy.reads++;
        return MDIO_FAILED;
    };
    u32 full, fast, link;
    getphylink(0, &full, &fast, &link);
    EXPECT_EQ(phy.reads, 2) << "control and status, once each";
    g_phyMdio.write = [](u32, u32, u32) -> i32 {
        phy.writes++;
        return -1;
    };
    EXPECT_EQ(setphyregister(0, 4, 0x01E1), -1);
    EXPECT_EQ(phy.writes, 1);
    EXPECT_EQ(downlinkphy(0), -1);
}

} // namespace
