// PHY link settings against the DSP simulator's PHY model: PHY address 2
// is port 0, address 1 port 1.
#include "board/clock.h"
#include "channel/dsp/diag.h"
#include "dsp/vdl.h"
#include "tests/unit/runtime/netbench.h"
#include "runtime/config.h"
#include "runtime/lineif.h"
#include "runtime/phy.h"
#include "sim/dsp/simdsp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include "tests/unit/printed.h"

namespace {


struct Write {
    u32 phy, reg, value;
    bool operator==(const Write &o) const { return phy == o.phy && reg == o.reg && value == o.value; }
};

class Phy : public ::testing::Test {
protected:
    simdsp::Dsp sim;
    std::string sock;

    void SetUp() override
    {
        // The waits for the PHY (two seconds of negotiation each) run on
        // virtual time: each moves the clock. The DSP's answers still come
        // in real time.
        bench_clock_virtual(true);
        // The voice channels' MDIO access, as apps/ binds it.
        g_phyMdio = {[](u32 phy, u32 reg) { return vdl_readRegMDII(static_cast<u8>(phy), static_cast<u8>(reg)); },
                     [](u32 phy, u32 reg, u32 value) {
                         return vdl_writeRegMDII(static_cast<u8>(phy), static_cast<u8>(reg), static_cast<u16>(value));
                     }};
        std::string root = net_test::test_root();
        ASSERT_EQ(ConfigParamInit(), 0);
        ASSERT_EQ(ConfigClearAll(), 0);
        LI_PrnInitialize(0);
        ASSERT_EQ(LI_OpenPrint(0, 0, 16384, 1), 0);
        sock = root + "/dsp.sock";
        ASSERT_TRUE(sim.start(sock));
        setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
        // Unanswered commands end after 1 s instead of 30 s.
        vdl_set_defaults_hook([](SVdlConfig *c) { c->uiRespTimeout = 1; });
        ASSERT_EQ(VDL_Init(), 0);
        ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
        for (int i = 0; i < 400 && !sim.connected(); i++)
            usleep(5000);
        ASSERT_TRUE(sim.connected());
        console();
        sim.clear_log();
    }
    void TearDown() override
    {
        if (vdl_initialized())
            VDL_Close();
        sim.stop();
        LI_ClosePrint(0);
    }
    // What the operations printed since the last call.
    std::string console() { return printed_text(); }
    // Register writes the DSP was asked for, in order.
    std::vector<Write> writes()
    {
        std::vector<Write> out;
        for (const auto &c : sim.log())
            if (c.fc == 0x9330)
                out.push_back({u32(c.word(10) & 31), u32(c.word(12) & 31), c.word(14)});
        return out;
    }
    u32 reads()
    {
        u32 n = 0;
        for (const auto &c : sim.log())
            n += c.fc == 0x9331;
        return n;
    }
    // Runs op on a thread of its own; each of the first `unanswered` DSP
    // commands gets its whole answer wait (the clock moves 2 s once the DSP
    // has it), and the DSP answers the rest itself.
    void moving_past_answer_waits(u32 unanswered, const std::function<void()> &op)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            op();
            done = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (u32 moved = 0; !done && std::chrono::steady_clock::now() < until;) {
            if (moved < unanswered && sim.log().size() > moved) {
                bench_clock_advance_us(2000000);
                moved++;
            } else {
                usleep(1000);
            }
        }
        t.join();
    }
    std::string stored(const char *key)
    {
        char v[32] = "";
        return ConfigGetParam(key, v, sizeof v) == 0 ? v : "(none)";
    }
};

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

} // namespace

TEST_F(Phy, StoredSetting)
{
    u32 a = 9, f = 9, s = 9;
    EXPECT_EQ(RdPsysLinkSet(0, &a, &f, &s), 1);   // no key: 7
    EXPECT_EQ(a + f + s, 3u);
    EXPECT_EQ(RdPsysLinkSet(1, nullptr, nullptr, nullptr), 1);

    // Other bits stay: 13 (bits 3, 2, 0) becomes 10 (bits 3, 1).
    ASSERT_EQ(ConfigSetParam("APPDB_LINKA_STATUS", "13"), 0);
    WrPsysLinkSet(0, 0, 1, 0);
    EXPECT_EQ(stored("APPDB_LINKA_STATUS"), "10");
    EXPECT_EQ(stored("APPDB_LINKB_STATUS"), "(none)");
    EXPECT_TRUE(has(console(), " ParamValue0  : APPDB_LINKA_STATUS\n\r"));
    WrPsysLinkSet(0, 0, 1, 0);                    // unchanged: nothing stored
    EXPECT_EQ(console(), "");
    WrPsysLinkSet(1, 0, 0, 0);                    // missing key: stored even as 0
    EXPECT_EQ(stored("APPDB_LINKB_STATUS"), "0");
    RdPsysLinkSet(1, &a, &f, &s);
    EXPECT_EQ(a + f + s, 0u);
    EXPECT_TRUE(writes().empty());                // the PHY is not touched
}

TEST_F(Phy, StoredManualModeIsAppliedAtStartAndReadBack)
{
    // Stored 6 for port 1: manual, full duplex, 100 Mbit/s.
    ASSERT_EQ(ConfigSetParam("APPDB_LINKB_STATUS", "6"), 0);
    GW_CheckPHY();
    std::string out = console();
    EXPECT_TRUE(has(out, "GW_CheckPHY() >>> Configuration: Manual/100Mbps/FULL\n\r")) << out;
    EXPECT_TRUE(has(out, " updating...\n\r"));
    EXPECT_TRUE(has(out, " Link Status  : UP\n\r Speed Select : 100Mbps\n\r Duplex Mode  : FULL\n\r")) << out;

    // The one mode is advertised, negotiated, then forced with negotiation off.
    auto w = writes();
    ASSERT_GE(w.size(), 4u);
    for (auto &x : w)
        EXPECT_EQ(x.phy, 1u);
    const Write adv{1, 4, 0x101};
    auto at = std::find(w.begin(), w.end(), adv);
    ASSERT_NE(at, w.end());
    EXPECT_EQ(w.back().reg, 0u);
    EXPECT_EQ(w.back().value & (MII_CTL_ANEG | MII_CTL_SPEED100 | MII_CTL_FULL), MII_CTL_SPEED100 | MII_CTL_FULL);
    EXPECT_TRUE(std::any_of(at, w.end(), [](const Write &x) { return x.reg == 0 && (x.value & MII_CTL_ANEG_RESTART); }));
    u32 full = 9, fast = 9, link = 9;
    EXPECT_EQ(getphylink(1, &full, &fast, &link), 0);
    EXPECT_EQ(full + fast + link, 3u);
    EXPECT_EQ(stored("APPDB_LINKB_STATUS"), "6");
}

TEST_F(Phy, ManualModesAdvertiseWhatThePhyCanDo)
{
    struct {
        u16 status;      // status register of the PHY (its abilities)
        u32 full, fast;
        u16 adv;
        int result;
    } cases[] = {
        {0x7809, 0, 0, 0x21, 1},     // 10 half
        {0x7809, 1, 0, 0x41, 1},     // 10 full
        {0x2809, 1, 1, 0x81, 1},     // 100 full asked, only 100 half able
        {0x0009, 1, 1, 0x01, 1},     // no ability bits
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.adv);
        sim.phy(2).regs[1] = c.status;
        sim.clear_log();
        EXPECT_EQ(setphylink(0, c.full, c.fast), c.result);
        auto w = writes();
        EXPECT_NE(std::find(w.begin(), w.end(), Write{2, 4, c.adv}), w.end());
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.back().value & (MII_CTL_ANEG | MII_CTL_SPEED100 | MII_CTL_FULL),
                  (c.fast ? MII_CTL_SPEED100 : 0) | (c.full ? MII_CTL_FULL : 0));
    }
    // Without negotiation ability: forced at once, result 2.
    sim.phy(2).regs[1] = 0x7800;
    sim.clear_log();
    EXPECT_EQ(setphylink(0, 1, 1), 2);
    auto w = writes();
    EXPECT_EQ(std::count_if(w.begin(), w.end(), [](const Write &x) { return x.reg == 4; }), 0);
    // The partner reports a remote fault: 4.
    sim.phy(2).regs[1] = 0x7809;
    sim.phy(2).partnerAbility = 0x21E1;
    EXPECT_EQ(setphylink(0, 1, 1), 4);
}

TEST_F(Phy, AutomaticModeAdvertisesAndTakesTheNegotiatedMode)
{
    sim.phy(2).partnerAbility = 0x41E1;      // acknowledged, every mode
    mnt_EthAutoLink(0);
    std::string out = console();
    EXPECT_TRUE(has(out, " starting the AutoNego...\n\r"));
    EXPECT_TRUE(has(out, " End of AutoNego\n\r")) << out;
    EXPECT_TRUE(has(out, " Configuration: AutoNego\n\r"));
    EXPECT_TRUE(has(out, " Link Status  : UP\n\r Speed Select : 100Mbps\n\r Duplex Mode  : FULL\n\r")) << out;
    EXPECT_EQ(stored("APPDB_LINKA_STATUS"), "7");
    auto w = writes();
    EXPECT_NE(std::find(w.begin(), w.end(), Write{2, 4, 0x1E1}), w.end());
    EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const Write &x) { return x.reg == 0 && (x.value & MII_CTL_RESET); }));
    EXPECT_EQ(w.back().value & (MII_CTL_ANEG | MII_CTL_SPEED100 | MII_CTL_FULL),
              MII_CTL_ANEG | MII_CTL_SPEED100 | MII_CTL_FULL);

    struct {
        u16 partner;
        u32 want_full, want_fast;
        u16 adv;
        u32 full, fast;
    } cases[] = {
        {0x4021, 1, 1, 0x1E1, 0, 0},   // partner 10 half only
        {0x4041, 1, 1, 0x1E1, 1, 0},   // 10 full
        {0x4181, 0, 1, 0x0A1, 0, 1},   // half asked
        {0x01E1, 1, 1, 0x1E1, 0, 0},   // no acknowledge: 10 half
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.partner);
        sim.phy(2).partnerAbility = c.partner;
        sim.clear_log();
        u32 full = c.want_full, fast = c.want_fast;
        EXPECT_EQ(miiautonego(0, &full, &fast), 0);
        EXPECT_EQ(full, c.full);
        EXPECT_EQ(fast, c.fast);
        auto ws = writes();
        EXPECT_NE(std::find(ws.begin(), ws.end(), Write{2, 4, c.adv}), ws.end());
    }
}

TEST_F(Phy, AutomaticModeFailures)
{
    // Remote fault.
    sim.phy(2).partnerAbility = 0x61E1;
    mnt_EthAutoLink(0);
    EXPECT_TRUE(has(console(), " error during auto-nego. process\n\r"));
    // Link down: the control register alone is written, negotiation on.
    sim.phy(2).partner = false;
    sim.phy(2).partnerAbility = 0x41E1;
    sim.clear_log();
    u32 full = 1, fast = 0;
    EXPECT_EQ(miiautonego(0, &full, &fast), 0);
    auto w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].reg, 0u);
    EXPECT_EQ(w[0].value & (MII_CTL_ANEG | MII_CTL_SPEED100 | MII_CTL_FULL | MII_CTL_RESET),
              MII_CTL_ANEG | MII_CTL_FULL);
    // A reset that never ends is reported, not waited for.
    sim.phy(2).partner = true;
    sim.phy(2).resetStuck = true;
    const i64 t0 = board_mono_us();
    mnt_EthAutoLink(0);
    EXPECT_LT(board_mono_us() - t0, 20 * 1000000);
    std::string out = console();
    EXPECT_TRUE(has(out, " PHY(2) reset does not end\n\r")) << out;
    EXPECT_TRUE(has(out, " error during auto-nego. process\n\r"));
}

TEST_F(Phy, LiveModeFromThePhysOwnStatus)
{
    struct {
        u16 reg31;
        const char *text;
    } cases[] = {
        {6 << 2, " Link Status  : UP\n\r Speed Select : 100Mbps\n\r Duplex Mode  : FULL\n\r"},
        {1 << 2, " Link Status  : UP\n\r Speed Select : 10Mbps\n\r Duplex Mode  : HALF\n\r"},
        {5 << 2, " Link Status  : UP\n\r Speed Select : 10Mbps\n\r Duplex Mode  : FULL\n\r"},
        {3 << 2, "Device is in default operation!\n\r"},
        {4 << 2, "Unknown state is returned!\n\r"},
    };
    ASSERT_EQ(ConfigSetParam("APPDB_LINKA_STATUS", "2"), 0);  // manual 10 full
    for (auto &c : cases) {
        SCOPED_TRACE(c.reg31);
        sim.phy(2).regs[31] = c.reg31;
        mnt_printLink(0);
        std::string out = console();
        EXPECT_TRUE(has(out, " --- PHY Link Status ---\n\r Configuration: Manual/10Mbps/FULL\n\r")) << out;
        EXPECT_TRUE(has(out, c.text)) << out;
    }
    // Link down: the mode comes from the control register.
    sim.phy(2).regs[31] = 6 << 2;
    sim.phy(2).partner = false;
    sim.phy(2).regs[0] = 0x0100;
    u32 full, fast, link;
    EXPECT_EQ(getphylink(0, &full, &fast, &link), 0);
    EXPECT_EQ(full, 1u);
    EXPECT_EQ(fast, 0u);
    EXPECT_EQ(link, 0u);
}

TEST_F(Phy, UsageTextChangesNothing)
{
    mnt_EthSetupLink(0, -1, 1);
    EXPECT_EQ(console(), "\r\n [usage] linkset speed(10|100) duplex(half|full)\r\n");
    EXPECT_EQ(stored("APPDB_LINKA_STATUS"), "(none)");
    EXPECT_TRUE(sim.log().empty());
}

TEST_F(Phy, SilentDspIsAFailedReadNeverLinkData)
{
    // Start-up with a stored manual mode: the first register read fails
    // after its 11 unanswered attempts, and nothing is taken as link data.
    ASSERT_EQ(ConfigSetParam("APPDB_LINKB_STATUS", "6"), 0);
    sim.set_silent(true);
    moving_past_answer_waits(~0u, [] { GW_CheckPHY(); });
    std::string out = console();
    EXPECT_TRUE(has(out, " Configuration: Manual/100Mbps/FULL\n\rUnknown state is returned!\n\r")) << out;
    EXPECT_FALSE(has(out, "UP"));
    EXPECT_EQ(reads(), 11u);
    EXPECT_TRUE(writes().empty());
    u32 full = 7, fast = 7, link = 7;
    sim.clear_log();
    sim.set_silent(false);
    sim.add_fault({0x9331, simdsp::Fault::Drop, 0, 1});
    // One dropped answer: the next attempt reads the register.
    i32 rc = -1;
    moving_past_answer_waits(1, [&] { rc = getphylink(1, &full, &fast, &link); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(link, 1u);
    EXPECT_GE(reads(), 2u);
}
