// DSP start-up of the voice channels, the direct queries and PHY register
// access through the DSP, against the in-process DSP and its PHY model.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "board/clock.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/diag.h"
#include "channel/dsp/query.h"
#include "control/startup.h"
#include "tests/unit/channel/chan_env.h"
#include "tests/unit/dsp_sim_env.h"

using namespace std::chrono;

namespace {

class DspStart : public ChanDsp {};

// The byte at command offset off of a logged command (words hold the
// processor's little-endian memory order).
u8 byte_at(const simdsp::Cmd &c, u32 off) { return (u8)(off & 1 ? c.word(off - 1) >> 8 : c.word(off)); }

struct Step {
    u16 fc;
    std::vector<u16> words;   // from offset 8; empty: not checked
};

// What start-up sends, in order, for the board address 10.10.10.246.
std::vector<Step> startup_steps()
{
    std::vector<Step> s = {{0x0022, {}}, {0x0022, {}}, {0x0025, {}}, {0x0417, {}}, {0x0405, {}}, {0x0407, {}}};
    for (u16 slot = 0; slot < 32; slot++) s.push_back({0x0424, {slot, 1}});
    const std::vector<Step> rest = {
        {0x0100, {}},
        {0x0302, {}},
        {0x0303, {}},
        {0x0111, {0}},
        {0x0111, {0}},
        {0x0701, {1, 0, 0}},
        {0x0706, {0x0901, 1, 2, 0, 0xFFFF, 0, 6000, 0, 40000, 1, 5, 1, 0}},
        {0x0701, {1, 0, 0}},
        {0x0706, {0x0901, 1, 2, 0, 0xFFFF, 0, 60000, 0, 64095, 1, 5, 1, 0}},
        {0x0701, {17, 0, 0}},
        {0x0706, {0x0301, 1, 16, 0xFFFF, 0xFFFF, 0x0A0A, 0x0AF6, 0x0A0A, 0x0AF6, 2, 0x0900, 0, 0}},
        {0x0706, {0x0901, 1, 2, 0, 0xFFFF, 0, 8002, 0, 8990, 1, 5, 1, 0}},
        {0x0701, {5, 1, 0}},
        {0x0702, {16, 0, 0}},
        {0x0703, {3, 16, 0, 0}},
        {0x0701, {1, 0, 0}},
        {0x9332, {0x01FF, 0x011F}},
        {0x0111, {0}},
    };
    s.insert(s.end(), rest.begin(), rest.end());
    return s;
}

std::string check_startup(const std::vector<simdsp::Cmd> &log, const std::string &relay)
{
    const auto want = startup_steps();
    if (log.size() != want.size()) return "sent " + fcs(log);
    for (size_t i = 0; i < want.size(); i++) {
        if (log[i].fc != want[i].fc) return "step " + std::to_string(i) + ": " + fcs(log);
        for (size_t k = 0; k < want[i].words.size(); k++)
            if (log[i].word(8 + 2 * k) != want[i].words[k]) return "words of step " + std::to_string(i);
    }
    // The multicast filters: the call server's two groups, then all hosts.
    const u8 macs[3][6] = {{1, 0, 0x5E, 0x14, 0x13, 0x32}, {1, 0, 0x5E, 0x14, 0x13, 0x29}, {1, 0, 0x5E, 0, 0, 1}};
    const size_t at[3] = {41, 42, want.size() - 1};
    for (int m = 0; m < 3; m++)
        for (u32 b = 0; b < 6; b++)
            if (byte_at(log[at[m]], 10 + b) != macs[m][b]) return "MAC of filter " + std::to_string(m);
    // The relay: initialised for 8 channels, then 64 sockets bound.
    std::istringstream in(relay);
    std::string line;
    std::getline(in, line);
    if (line != "request 0 28 0200000000000000010000105" "0c36fc300000000f60a0a0a421f611f")
        return "relay init: " + line;
    int binds = 0;
    while (std::getline(in, line)) binds += line.rfind("request 1 24 ", 0) == 0;
    if (binds != 64) return "binds: " + std::to_string(binds);
    return "";
}

// Fault mode never returns: start-up runs in a child (a fresh run of the
// test) that ends 0 when start-up returned as expected, 42 when it is in
// fault mode after ms with nothing sent past the version check.
[[noreturn]] void startup_child(ChanDsp &t, simdsp::Dsp &sim, u32 ms)
{
    const u8 ip[4] = {10, 10, 10, 246};
    u32 ownIp;
    std::memcpy(&ownIp, ip, 4);
    set_own_ip(ownIp);
    std::thread([&t, &sim, ms] {
        std::this_thread::sleep_for(milliseconds(ms));
        bool quiet = t.file("/var/bench/relay.log").empty();
        for (const auto &c : sim.log()) quiet = quiet && c.fc == 0x0022;
        _exit(quiet ? 42 : 43);
    }).detach();
    Vdl_Init_Dev();
    const std::string why = check_startup(sim.log(), t.file("/var/bench/relay.log"));
    if (!why.empty()) fprintf(stderr, "%s\n", why.c_str());
    const bool shell = t.file("/var/bench/shell.log") == "ifconfig eth1 0.0.0.1 netmask 255.255.255.255\n";
    _exit(why.empty() && shell ? 0 : 3);
}

bool in_fault_mode(int st) { return WIFEXITED(st) && WEXITSTATUS(st) == 42; }

} // namespace

TEST_F(DspStart, StartUpSendsTheTwentyStepsInOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startup_child(*this, sim, 8000), testing::ExitedWithCode(0), "");
}

TEST_F(DspStart, ZeroOrMissingRevisionFieldEntersFaultModeBeforeTheRelay)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char *v : {"SPU_3_0_7", "SPU_0_1_7", "SPU_3_1_0", "SPU_3_1", "SPU_3_1_x"}) {
        SCOPED_TRACE(v);
        sim.set_spu_version(v);
        EXPECT_EXIT(startup_child(*this, sim, 2500), in_fault_mode, "");
    }
}

TEST_F(DspStart, SilentDspEntersFaultMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sim.set_silent(true);
    EXPECT_EXIT(startup_child(*this, sim, 7000), in_fault_mode, "");
}

TEST_F(DspStart, VersionCheckReadsTheThreeFieldsAfterTheFirstUnderscore)
{
    open();
    char text[256] = {};
    EXPECT_EQ(va_veryfySpuCodeVersion(text), 9u);
    EXPECT_STREQ(text, "SPU_3_1_7");
    sim.set_spu_version("ABC_12_3_45");
    EXPECT_EQ(va_veryfySpuCodeVersion(nullptr), 11u);
    for (const char *bad : {"ABC_12_0_45", "ABC_12__45", "ABC_12_3"}) {
        sim.set_spu_version(bad);
        EXPECT_EQ(va_veryfySpuCodeVersion(text), 0u) << bad;
    }
}

TEST_F(DspStart, PhyRegistersThroughTheDsp)
{
    open();
    simdsp::Phy &p = sim.phy(1);
    EXPECT_EQ(vdl_readRegMDII(1, 2), 0x0007);
    EXPECT_EQ(vdl_readRegMDII(33, 40), sim.phy(1).regs[8]);   // address and register & 31
    const auto q = sim.log().back();
    EXPECT_EQ(q.word(10), 1);
    EXPECT_EQ(q.word(12), 8);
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
}

TEST_F(DspStart, PhyThatDoesNotAnswerIsAFailedReadNotLinkUp)
{
    // On virtual time, which only this test moves: the read waits its
    // whole 2 s for the answer, not a microsecond less, then fails.
    bench_clock_virtual();
    open();
    sim.phy(4).present = false;
    const i64 t0 = board_mono_us();
    std::atomic<bool> done{false};
    std::atomic<i64> endedAt{-1};
    u16 value = 0;
    std::thread t([&] {
        value = vdl_readRegMDII(4, 1);
        endedAt = board_mono_us();
        done = true;
    });
    ASSERT_TRUE(dsp_sim_env::poll_until([&] { return !sim.log().empty(); }, 10000));
    bench_clock_advance_to(t0 + 1999999);
    // A read that gave up before its 2 s would end here.
    dsp_sim_env::poll_until([&] { return done.load(); }, 200);
    EXPECT_FALSE(done);
    bench_clock_advance_to(t0 + 2000000);
    t.join();
    EXPECT_EQ(value, 0xFFFF);
    EXPECT_EQ(endedAt, t0 + 2000000);
    sim.clear_log();
    i32 rc = 0;
    std::thread w([&] { rc = vdl_writeRegMDII(4, 0, 0x1200); });
    ASSERT_TRUE(dsp_sim_env::poll_until([&] { return !sim.log().empty(); }, 10000));
    bench_clock_advance_us(2000000);
    w.join();
    EXPECT_EQ(rc, -1);
}

TEST_F(DspStart, QueriesBeforeStartUpFail)
{
    EXPECT_EQ(vdl_readRegMDII(1, 2), 0xFFFF);
    EXPECT_NE(vdl_writeRegMDII(1, 2, 3), 0);
}

namespace {

int warned_ms(const std::string &text, const std::string &lead)
{
    const size_t at = text.find(lead);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + lead.size());
}

} // namespace

TEST_F(DspStart, AnswerTimesOnTheMonotonicClock)
{
    open();
    struct Case {
        u32 delay;
        i32 result;
        int warnFrom, warnTo;   // the long-term warning's figure; -1 none
    };
    const Case cases[] = {{0, 0, -1, -1}, {300, 0, 290, 600}, {1300, 0, 1290, 1700}, {2500, -1, -1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.delay);
        sim.clear_faults();
        if (c.delay) sim.add_fault({0x9331, simdsp::Fault::Delay, c.delay, 1});
        const auto t0 = steady_clock::now();
        const u16 v = vdl_readRegMDII(1, 2);
        const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
        const std::string out = console();
        EXPECT_EQ(v, c.result == 0 ? 0x0007 : 0xFFFF);
        const int w = warned_ms(out, "with long term ");
        // The figure is the board's own count of the wait, which cannot be
        // longer than the call as the test saw it. A loaded machine may
        // slow even an answer without a delay past the 200 ms of a warning.
        if (c.warnFrom < 0 && (c.result != 0 || took <= 200)) EXPECT_EQ(w, -1) << out;
        else if (c.warnFrom < 0) EXPECT_TRUE(w == -1 || (w > 200 && w <= took)) << out;
        else EXPECT_TRUE(w >= c.warnFrom && w <= std::max<long long>(c.warnTo, took)) << out;
        if (c.result) {
            EXPECT_NE(out.find("DSP does not respond to command(0x9331, idx="), std::string::npos) << out;
            EXPECT_EQ(warned_ms(out, ") for "), 2000) << out;
            EXPECT_GE(took, 1990);
            EXPECT_LT(took, 2400);
        }
    }
    // The late answer finds nobody waiting and changes nothing.
    std::this_thread::sleep_for(milliseconds(700));
    i32 out = 0x5A5A;
    const u16 p[4] = {0, 1, 3, 0};
    EXPECT_EQ(vdl_sendPassThruData(0, 6, 0, 0xFFFF, 0x9331, p, 4, &out), 0);
    EXPECT_EQ(out, 0xC0F1);
}

TEST_F(DspStart, AnswersLongerThanTheQueryOverwriteNothing)
{
    open();
    for (u16 fc : {0x9330, 0x9331, 0x0022}) {
        SCOPED_TRACE(fc);
        sim.set_answer_length(fc, 255);
    }
    EXPECT_EQ(vdl_writeRegMDII(1, 4, 0x01E1), 0);
    EXPECT_EQ(vdl_readRegMDII(1, 2), 0x0007);
    char text[256];
    std::memset(text, 0x7E, sizeof text);
    EXPECT_EQ(vdl_getSpuCodeVersion(text), 0);
    EXPECT_EQ(std::string(text, 9), "SPU_3_1_7");
    EXPECT_LT(std::strlen(text), sizeof text);
    // A statistics answer as long as a command can be fills 61 words.
    u32 words[VDL_STAT_WORDS + 1];
    std::memset(words, 0xEE, sizeof words);
    sim.set_answer_length(0, 255);
    EXPECT_EQ(vdl_statNIF(0, words), 0);
    EXPECT_EQ(words[61], 0xEEEEEEEEu);
    EXPECT_EQ(words[62], 0xEEEEEEEEu);
}

TEST_F(DspStart, CommandShapesOfTheQueries)
{
    open();
    // An odd parameter count: length 14 and a FIFO of 16 (the zero word
    // is not counted).
    const u16 p[3] = {1, 2, 3};
    vdl_sendPassThruData(0, 6, 0, 0xFFFF, 0x0702, p, 3, nullptr);
    const auto c = sim.log().back();
    EXPECT_EQ(c.len, 14);
    EXPECT_EQ(c.cls, 6);
    EXPECT_EQ(c.word(6), 0);
    EXPECT_EQ(c.word(8), 1);
    EXPECT_EQ(c.word(12), 3);
    EXPECT_NE(c.idx, 0);
}
