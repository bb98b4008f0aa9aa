// What the DSP stand-in does with voice and with its fault switches, as the
// library sees it: playout pacing, split frames, flow control, repeated and
// corrupted answers.
#include <chrono>

#include "sim/dsp/conn.h"
#include "tests/unit/dsp/dsp_env.h"

using namespace std::chrono;
using simdsp::Fault;

namespace {
std::vector<u16> frame_words()
{
    std::vector<u16> w(11, 0);
    w[5] = 1;
    return w;
}
} // namespace

TEST_F(DspLib, PlayedFramesArePacedByThePlayoutBuffer)
{
    ASSERT_NE(add_channel(5, 7), nullptr);
    sim.set_playout_depth(3);
    // 20 ms interval: the buffer takes 3 frames at once, then one per 20 ms.
    auto t0 = steady_clock::now();
    for (int i = 0; i < 8; i++) {
        PtMsg f({cmd_bytes(28, 0, 2, 0x9403, frame_words())}, 0);
        ASSERT_EQ(pass(7, 0, f), 0) << i;
    }
    auto ms = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    EXPECT_GE(ms, 5 * 20 - 5);
    std::lock_guard<std::mutex> g(g_seen.mu);
    EXPECT_EQ(g_seen.acks.size(), 8u);
}

TEST_F(DspLib, ThirtyMillisecondFramesOfCodec4ComeInTwoPieces)
{
    ASSERT_NE(add_channel(5, 7), nullptr);
    PtMsg rec({cmd_bytes(14, 0, 2, 0x9400, {0, 0x0601, 0x0402, 30})}, 0);
    ASSERT_EQ(pass(7, 0, rec), 0);
    ASSERT_TRUE(g_seen.wait([] { return g_seen.rx.size() >= 2; }, 3000));
    std::lock_guard<std::mutex> g(g_seen.mu);
    const auto &a = g_seen.rx[0].second, &b = g_seen.rx[1].second;
    ASSERT_EQ(a.size(), 252u);
    EXPECT_EQ(a[0], 252);
    EXPECT_EQ(a[4] | a[5] << 8, 0x9402);
    EXPECT_EQ(a[18] | a[19] << 8, 240);
    EXPECT_EQ(a[20], 0);
    EXPECT_EQ(a[251], 231);
    ASSERT_EQ(b[0], 16);
    EXPECT_EQ(b[4] | b[5] << 8, 0x9403);
    for (int k = 0; k < 8; k++) EXPECT_EQ(b[8 + k], (u8)(232 + k));
}

TEST_F(DspLib, FlowControlHoldsTheNextIndicationUntilTheLastIsAnswered)
{
    ASSERT_NE(add_channel(5, 7), nullptr);
    PtMsg flow({cmd_bytes(12, 0, 2, 0x9404, {0, 1, 0})}, 0);
    ASSERT_EQ(pass(7, 0, flow), 0);
    PtMsg rec({cmd_bytes(14, 0, 2, 0x9400, {0, 0x0401, 0x0402, 10})}, 0);
    ASSERT_EQ(pass(7, 0, rec), 0);
    ASSERT_TRUE(g_seen.wait([] { return g_seen.rx.size() >= 1; }, 3000));
    std::this_thread::sleep_for(milliseconds(150));
    {
        std::lock_guard<std::mutex> g(g_seen.mu);
        EXPECT_EQ(g_seen.rx.size(), 1u);
    }
    // The answer to the indication (type 5) lets the next one go.
    PtMsg ans({cmd_bytes(12, 5, 2, 0x9402, {0, 0, 0})}, 0);
    ASSERT_EQ(pass(7, 0, ans), 0);
    ASSERT_TRUE(g_seen.wait([] { return g_seen.rx.size() >= 2; }, 3000));
}

TEST_F(DspLib, RepeatedAnswerIsDroppedAndCorruptedOneIsRefused)
{
    sim.add_fault({0x0405, Fault::Repeat, 0, 1});
    PtMsg a({cmd_bytes(10, 0, 6, 0x0405, {0, 2})});
    EXPECT_EQ(pass(0, 1, a), 0);
    PtMsg b({cmd_bytes(10, 0, 6, 0x0417, {0, 1})});
    EXPECT_EQ(pass(0, 1, b), 0);   // not ended by the copy
    EXPECT_EQ(DMGR_GetDevice(0)->stSupvChnl.ucSeqIdx, 3);
    // A function code flipped on the way: the answer does not match.
    sim.add_fault({0x0701, Fault::Corrupt, 0, 1, 4});
    PtMsg c({cmd_bytes(14, 0, 6, 0x0701, {0, 1, 0, 0})});
    EXPECT_EQ(pass(0, 1, c), -68013);
}

TEST_F(DspLib, RecordedVoiceComesFromAToneOrAWavFile)
{
    ASSERT_NE(add_channel(5, 7), nullptr);
    // A WAV file whose data chunk holds 0..99: frames loop over it.
    std::string wav = dir + "/voice.wav";
    {
        std::vector<u8> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 4, 0, 0, 0,
                             1, 0, 1, 0, 'd', 'a', 't', 'a', 100, 0, 0, 0};
        for (int i = 0; i < 100; i++) f.push_back((u8)i);
        FILE *fp = fopen(wav.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        fwrite(f.data(), 1, f.size(), fp);
        fclose(fp);
    }
    sim.set_source(simdsp::Source::Wav, 0, wav);
    PtMsg rec({cmd_bytes(14, 0, 2, 0x9400, {0, 0x0401, 0x0402, 20})}, 0);
    ASSERT_EQ(pass(7, 0, rec), 0);
    ASSERT_TRUE(g_seen.wait([] { return !g_seen.rx.empty(); }, 3000));
    {
        std::lock_guard<std::mutex> g(g_seen.mu);
        const auto &f = g_seen.rx[0].second;
        ASSERT_EQ(f.size(), 180u);
        for (u32 k = 0; k < 160; k++) ASSERT_EQ(f[20 + k], (u8)(k % 100)) << k;
    }
    unlink(wav.c_str());
    // A 1 kHz tone in mu-law: 8 samples per period, silence at the start.
    PtMsg vop({cmd_bytes(14, 0, 2, 0x9400, {0, 0x0400, 0x0420, 20})}, 0);
    ASSERT_EQ(pass(7, 0, vop), 0);
    sim.set_source(simdsp::Source::Tone, 1000);
    {
        std::lock_guard<std::mutex> g(g_seen.mu);
        g_seen.rx.clear();
    }
    ASSERT_EQ(pass(7, 0, rec), 0);
    ASSERT_TRUE(g_seen.wait([] { return !g_seen.rx.empty(); }, 3000));
    std::lock_guard<std::mutex> g(g_seen.mu);
    const auto &f = g_seen.rx[0].second;
    EXPECT_EQ(f[20], 0xFF);
    for (u32 k = 0; k + 8 < 160; k++) ASSERT_EQ(f[20 + k], f[28 + k]) << k;
    EXPECT_NE(f[21], f[20]);
}

// Voice options are refused, as a DSP refuses them, when their packet
// interval is one the channel's codec cannot take.
TEST_F(DspLib, VoiceOptionsWithAnIntervalTheCodecCannotTakeAreRefused)
{
    ASSERT_NE(add_channel(5, 7), nullptr);
    auto options = [&](u8 interval) {
        PtMsg m({cmd_bytes(16, 0, 2, 0x8001, {0, (u16)(interval << 8 | 0x19), 0, 0x0004, 0x0404})}, 0);
        return pass(7, 0, m);
    };
    auto open_with = [&](u8 coding, u8 pt) {
        PtMsg map({cmd_bytes(10, 0, 2, 0x802B, {0, (u16)(coding << 8 | pt)})}, 0);
        ASSERT_EQ(pass(7, 0, map), 0);
        PtMsg open({cmd_bytes(22, 0, 2, 0x8000, {0, 1, (u16)(pt << 8 | 0x80), 0, 0, 0, 0, 0})}, 0);
        ASSERT_EQ(pass(7, 0, open), 0);
    };
    struct Case {
        u8 interval;
        bool taken;
    };
    auto check = [&](const char *codec, std::initializer_list<Case> cases) {
        for (const Case &c : cases) {
            const u8 before = sim.conns().chan(5).interval;
            if (c.taken) {
                EXPECT_EQ(options(c.interval), 0) << codec << " " << (int)c.interval;
                EXPECT_EQ(sim.conns().chan(5).interval, c.interval) << codec;
            } else {
                EXPECT_NE(options(c.interval), 0) << codec << " " << (int)c.interval;
                EXPECT_EQ(sim.conns().chan(5).interval, before) << codec;
            }
        }
    };
    // Before a voice path is open only the general rule: 5 or a multiple of 10.
    check("none", {{0, false}, {15, false}, {5, true}, {20, true}, {90, true}});
    open_with(4, 0);   // G.711 mu-law: 20 to 30 ms
    check("G.711", {{0, false}, {10, false}, {20, true}, {30, true}, {40, false}});
    open_with(6, 4);   // G.723: 30 or 60 ms
    check("G.723", {{20, false}, {30, true}, {40, false}, {60, true}, {0, false}});
    open_with(8, 18);  // G.729: 10 to 80 ms
    check("G.729", {{0, false}, {10, true}, {80, true}, {90, false}, {25, false}});
}
