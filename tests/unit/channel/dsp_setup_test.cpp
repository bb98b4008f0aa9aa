// DSP start-up of the voice channels and PHY register access through the
// DSP, against the in-process DSP and its PHY model.
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "channel/dsp_setup.h"
#include "dsp/vdl_priv.h"
#include "runtime/netident.h"
#include "sim/dsp/simdsp.h"

using namespace std::chrono;

namespace {

void short_timeout(SVdlConfig *c) { c->uiRespTimeout = 2; }

class DspSetup : public ::testing::Test {
protected:
    simdsp::Dsp sim;
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/vmb-dsp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string sock = dir + "/dsp.sock";
        ASSERT_TRUE(sim.start(sock));
        setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
        setenv("VMB_BOARD_ROOT", dir.c_str(), 1);
        pfnUsrQueryVdlDefaultsEnumerate = short_timeout;
    }
    void TearDown() override
    {
        if (bVdlInitialized_g) VDL_Close();
        sim.stop();
        std::string rm = "rm -rf '" + dir + "'";
        (void)!system(rm.c_str());
    }
    void open()
    {
        ASSERT_EQ(VDL_Init(), 0);
        ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
    }
};

} // namespace

namespace {

// Fault mode never returns. The start-up runs in a child process (a fresh
// run of this test, so no lock of this process is inherited) that ends
// with 0 when the start-up returned after the two version queries, and
// with 42 when it is still in fault mode after ms.
[[noreturn]] void startup_child(simdsp::Dsp &sim, u32 ms)
{
    std::thread([ms] {
        std::this_thread::sleep_for(milliseconds(ms));
        _exit(42);
    }).detach();
    Vdl_Init_Dev();
    // Two version queries, then the TDM bus, the Ethernet header and the
    // device address, all on the supervisor channel.
    auto log = sim.log();
    const u16 want[] = {0x0022, 0x0022, 0x0417, 0x0405, 0x0407, 0x0100, 0x0302, 0x0303};
    bool ok = log.size() == sizeof want / sizeof want[0];
    for (size_t i = 0; ok && i < log.size(); i++) ok = log[i].fc == want[i] && log[i].cls == 6 && log[i].chnl == 0xFFFF;
    ok = ok && log[0].type == 1 && log[0].len == 8 && log[0].idx != 0;
    ok = ok && log[2].word(8) == 1 && log[3].word(8) == 1;
    ok = ok && log[4].word(8) == 0x8220 && log[4].word(10) == 0x0400 && log[4].word(12) == 0 && log[4].word(14) == 0;
    ok = ok && log[6].word(8) == 0x0201;
    if (!ok)
        for (const auto &c : log) fprintf(stderr, "%04x/%u/%u ", c.fc, c.cls, c.chnl);
    _exit(ok ? 0 : 3);
}

bool in_fault_mode(int st) { return (WIFEXITED(st) && WEXITSTATUS(st) == 42) || WIFSIGNALED(st); }

} // namespace

TEST_F(DspSetup, GoodCodeVersionPassesAfterTwoQueries)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_local_ip = 0x0501A8C0;   // 192.168.1.5 as stored
    EXPECT_EXIT(startup_child(sim, 6000), testing::ExitedWithCode(0), "");
}

TEST_F(DspSetup, ZeroOrMissingRevisionFieldEntersFaultMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *v : {"SPU_3_0_7", "SPU_0_1_7", "SPU_3_1_0", "SPU_3_1", "SPU_3_1_x"}) {
        SCOPED_TRACE(v);
        sim.set_spu_version(v);
        EXPECT_EXIT(startup_child(sim, 2500), in_fault_mode, "");
    }
}

TEST_F(DspSetup, SilentDspEntersFaultMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sim.set_silent(true);
    EXPECT_EXIT(startup_child(sim, 7000), in_fault_mode, "");
}

TEST_F(DspSetup, PhyRegistersThroughTheDsp)
{
    open();
    simdsp::Phy &p = sim.phy(1);
    EXPECT_EQ(vdl_readRegMDII(1, 2), 0x0007);
    EXPECT_EQ(vdl_readRegMDII(33, 2), 0x0007);   // the address is taken & 31
    EXPECT_EQ(vdl_writeRegMDII(1, 4, 0x0061), 0);
    EXPECT_EQ(vdl_readRegMDII(1, 4), 0x0061);
    // Negotiation with a partner that has 100 Mbit/s only: link up.
    p.partnerAbility = 0x0181;
    EXPECT_EQ(vdl_writeRegMDII(1, 4, 0x01E1), 0);
    EXPECT_EQ(vdl_writeRegMDII(1, 0, 0x1200), 0);
    EXPECT_EQ(vdl_readRegMDII(1, 1) & 0x0024, 0x0024);
    EXPECT_EQ(vdl_readRegMDII(1, 5), 0x0181);
    // Forced 10 Mbit/s against that partner: no link.
    EXPECT_EQ(vdl_writeRegMDII(1, 0, 0x0100), 0);
    EXPECT_EQ(vdl_readRegMDII(1, 1) & 0x0004, 0);
    // No partner at all.
    p.partner = false;
    EXPECT_EQ(vdl_writeRegMDII(1, 0, 0x1200), 0);
    EXPECT_EQ(vdl_readRegMDII(1, 1) & 0x0004, 0);
    // A reset ends after a few reads; a stuck one never does.
    EXPECT_EQ(vdl_writeRegMDII(2, 0, 0x8000), 0);
    u16 bmcr = 0x8000;
    for (int i = 0; i < 5 && (bmcr & 0x8000); i++) bmcr = vdl_readRegMDII(2, 0);
    EXPECT_EQ(bmcr & 0x8000, 0);
    sim.phy(3).resetStuck = true;
    EXPECT_EQ(vdl_writeRegMDII(3, 0, 0x8000), 0);
    for (int i = 0; i < 5; i++) EXPECT_EQ(vdl_readRegMDII(3, 0) & 0x8000, 0x8000);
    // The DSP refusing the read gives no register data.
    sim.set_status(0x9331, 3);
    EXPECT_EQ(vdl_readRegMDII(1, 2), 0xFFFF);
    sim.set_status(0x9331, 0);
}

TEST_F(DspSetup, PhyThatDoesNotAnswerIsAFailedReadNotLinkUp)
{
    open();
    sim.phy(4).present = false;
    auto t0 = steady_clock::now();
    EXPECT_EQ(vdl_readRegMDII(4, 1), 0xFFFF);
    auto ms = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    EXPECT_GE(ms, 1900);
    EXPECT_LT(ms, 3500);
    EXPECT_EQ(vdl_writeRegMDII(4, 0, 0x1200), -1);
    // The late end of the abandoned queries leaves the next one intact.
    std::this_thread::sleep_for(milliseconds(2500));
    EXPECT_EQ(vdl_readRegMDII(1, 2), 0x0007);
}

TEST_F(DspSetup, PhyAccessBeforeTheLibraryIsUpFails)
{
    EXPECT_EQ(vdl_readRegMDII(1, 2), 0xFFFF);
    EXPECT_EQ(vdl_writeRegMDII(1, 2, 3), -3);
}
