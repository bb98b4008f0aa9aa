// The library's own recording and playing, and speech conversion, against
// the in-process DSP; data messages that this system routes to the voice
// channels' hook are handed to the requests by hand.
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "tests/unit/dsp/periph_env.h"

using simdsp::Cmd;
using simdsp::Fault;
using simdsp::FaultRule;

namespace {

// A voice record: 8-byte header whose u16 at 6 is the payload length.
std::vector<u8> record(u16 payload, u8 seed)
{
    std::vector<u8> r(8 + payload);
    for (size_t i = 0; i < r.size(); i++) r[i] = (u8)(seed + 3 * i);
    r[6] = (u8)payload;
    r[7] = (u8)(payload >> 8);
    return r;
}

// Bytes of a command from its byte off on.
std::vector<u8> cmd_data(const Cmd &c, u32 off, u32 n)
{
    std::vector<u8> out;
    for (u32 i = 0; i < n; i++) {
        const u32 at = off + i;
        const u16 w = c.word(at & ~1u);
        out.push_back((at & 1) ? (u8)(w >> 8) : (u8)w);
    }
    return out;
}

std::vector<Cmd> data_parts(const std::vector<Cmd> &cmds)
{
    std::vector<Cmd> out;
    for (const Cmd &c : cmds)
        if ((c.fc == 0x9402 || c.fc == 0x9403) && c.type == 0) out.push_back(c);
    return out;
}

// A record from the DSP in two parts: the first with the extended header.
void feed_record(const std::vector<u8> &rec, u16 chnl)
{
    const u32 first = rec.size() > 12 ? 12 : (u32)rec.size();
    std::vector<u8> a(6, 0);
    a.insert(a.end(), rec.begin(), rec.begin() + first);
    HandMsg m1(chnl, (u8)(12 + first), 3, 2, 0x9402, a);
    VCORE_ProcessResponse(0, &m1.msg);
    std::vector<u8> b(2, 0);
    b.insert(b.end(), rec.begin() + first, rec.end());
    HandMsg m2(chnl, (u8)(8 + rec.size() - first), 3, 2, 0x9403, b);
    VCORE_ProcessResponse(0, &m2.msg);
}

bool wait_for(const std::function<bool()> &pred, u32 ms)
{
    for (u32 t = 0; t < ms; t += 5) {
        if (pred()) return true;
        usleep(5000);
    }
    return pred();
}

std::mutex g_framesMu;
std::vector<std::vector<u8>> g_frames;
void frame_seen(u32, u8, i32, void *data, u32 len, u32)
{
    std::lock_guard<std::mutex> g(g_framesMu);
    g_frames.emplace_back((u8 *)data, (u8 *)data + len);
}

} // namespace

TEST_F(Periph, PlayingSendsEachRecordInItsParts)
{
    add_conn(3, 103);
    const auto a = record(492, 1), b = record(192, 50), empty = record(0, 9), after = record(20, 7);
    std::vector<u8> buf;
    for (const auto *r : {&a, &b, &empty, &after}) buf.insert(buf.end(), r->begin(), r->end());
    ASSERT_EQ(VDL_StartPlaying(103, 0, 8, 1, 30, buf.data(), (u32)buf.size(), nullptr), 0);
    auto modes = sent(0x9400);
    ASSERT_EQ(modes.size(), 2u);
    // Play mode: the caller's coding (codec 8) first; the channel side by
    // its TDM law (codec 0) in the second word.
    EXPECT_EQ(modes[0].word(8), 0x0502);
    EXPECT_EQ(modes[0].word(10), 0x0410);
    EXPECT_EQ(modes[1].word(8) & 0xFF, 0);
    auto parts = data_parts(sent());
    ASSERT_EQ(parts.size(), 4u);
    // 500 bytes: 240 with the extended header, 244, then the last 16; the
    // 200-byte record in one last part; the empty record ends the play.
    struct Want {
        u16 fc;
        u8 len;
        u32 from, n;
        const std::vector<u8> *rec;
        u32 at;
    } want[] = {{0x9402, 252, 12, 240, &a, 0},
                {0x9402, 252, 8, 244, &a, 240},
                {0x9403, 24, 8, 16, &a, 484},
                {0x9403, 212, 12, 200, &b, 0}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].fc, want[i].fc);
        EXPECT_EQ(parts[i].len, want[i].len);
        std::vector<u8> exp(want[i].rec->begin() + want[i].at, want[i].rec->begin() + want[i].at + want[i].n);
        EXPECT_EQ(cmd_data(parts[i], want[i].from, want[i].n), exp);
    }
    // Each part went out after the answer to the one before.
    for (size_t i = 1; i < parts.size(); i++) EXPECT_GT(parts[i].msg, parts[i - 1].msg);
}

TEST_F(Periph, PlayOfAnEmptyFirstRecordAndRefusals)
{
    SChnl *c = add_conn(3, 103);
    const auto empty = record(0, 9);
    ASSERT_EQ(VDL_StartPlaying(103, 0, 0, 1, 30, empty.data(), 8, nullptr), 0);
    auto parts = data_parts(sent());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].fc, 0x9403);
    EXPECT_EQ(parts[0].len, 20);
    EXPECT_EQ(c->ucRecPlayMode, 0);
    EXPECT_EQ(c->uiStartPlayCnt, 0u);
    // A record longer than the buffer is not read past its end.
    auto lying = record(100, 1);
    sim.clear_log();
    ASSERT_EQ(VDL_StartPlaying(103, 0, 0, 1, 30, lying.data(), 40, nullptr), 0);
    EXPECT_TRUE(data_parts(sent()).empty());

    EXPECT_EQ(VDL_StartPlaying(103, 0, 0, 1, 30, nullptr, 8, nullptr), -68004);
    EXPECT_EQ(VDL_StartPlaying(103, 2, 0, 1, 30, empty.data(), 8, nullptr), -68004);
    EXPECT_EQ(VDL_StartPlaying(103, 0, 0, 4, 30, empty.data(), 8, nullptr), -68004);
    EXPECT_EQ(VDL_StartPlaying(103, 0, 32, 1, 30, empty.data(), 8, nullptr), -68004);
    EXPECT_EQ(VDL_StartPlaying(103, 0, 3, 1, 30, empty.data(), 8, nullptr), -68004);   // not on type 0
    EXPECT_EQ(VDL_StartPlaying(999, 0, 0, 1, 30, empty.data(), 8, nullptr), -68002);
    EXPECT_EQ(VDL_StopPlaying(103), -68033);
    EXPECT_EQ(VDL_StopRecording(103), -68032);
    EXPECT_EQ(VDL_StartRecording(103, 0, 0, 1, 1, nullptr, 0, nullptr, nullptr), -68004);
}

TEST_F(Periph, RecordingRunsForItsDuration)
{
    SChnl *c = add_conn(3, 103);
    std::vector<u8> buf(1000, 0xAB);
    // The duration timer has a grain of one second.
    ASSERT_EQ(VDL_StartRecording(103, 0, 8, 1, 1, buf.data(), (u32)buf.size(), nullptr, nullptr), 0);
    std::vector<std::pair<u16, u16>> got;
    for (const Cmd &k : sent())
        if (k.fc == 0x9404 || k.fc == 0x9400) got.push_back({k.fc, k.word(8)});
    // Flow control, record mode with the channel side's coding first, and
    // the stop when the duration is over.
    EXPECT_EQ(got, (std::vector<std::pair<u16, u16>>{{0x9404, 1}, {0x9400, 0x0401}, {0x9400, 0x0400}}));
    EXPECT_EQ(sent(0x9400)[0].word(10), 0x0501);
    EXPECT_EQ(c->ucRecPlayMode, 0);
    EXPECT_EQ(c->uiStartRecCnt, 0u);
}

TEST_F(Periph, RecordingStoresRecordsAndEndsOnAStopCall)
{
    SChnl *c = add_conn(3, 103);
    std::vector<u8> buf(60, 0xAB);
    SVdlRequest r{1, record_done};
    ASSERT_EQ(VDL_StartRecording(103, 0, 0, 1, 30, buf.data(), (u32)buf.size(), nullptr, &r), -68012);
    ASSERT_TRUE(wait_for([&] { return c->ucRecPlayMode == 1; }, 3000));
    const auto r1 = record(14, 1), r2 = record(12, 40);
    feed_record(r1, 3);
    feed_record(r2, 3);
    // Stored on 4-byte boundaries, each length field the padded length
    // minus the header.
    auto want1 = r1;
    want1[6] = 16;
    EXPECT_TRUE(std::equal(want1.begin(), want1.end(), buf.begin()));
    EXPECT_TRUE(std::equal(r2.begin(), r2.end(), buf.begin() + 24));
    EXPECT_EQ(buf[44], 0xAB);
    // Every data message was answered.
    EXPECT_TRUE(wait_for([&] { return sim.log().size() >= 2 + 4; }, 2000));
    u32 answered = 0;
    for (const Cmd &k : sim.log()) answered += k.type == 5;
    EXPECT_EQ(answered, 4u);

    ASSERT_EQ(VDL_StopRecording(103), 0);
    EXPECT_EQ(VDL_StopRecording(103), -68032);
    // The stop is seen at the next message.
    feed_record(record(4, 3), 3);
    ASSERT_TRUE(g_done.wait(1, 3000));
    {
        std::lock_guard<std::mutex> g(g_done.mu);
        EXPECT_EQ(g_done.seen[0], (std::pair<u32, i32>{103, 0}));
    }
    EXPECT_EQ(c->ucRecPlayMode, 0);
    EXPECT_EQ(c->uiStartRecCnt, 0u);
    EXPECT_EQ(c->uiStopRecCnt, 0u);
}

TEST_F(Periph, RecordingIntoExactlyOnePaddedRecordStoresNothing)
{
    SChnl *c = add_conn(3, 103);
    std::vector<u8> buf(24, 0xAB);
    SVdlRequest r{1, record_done};
    ASSERT_EQ(VDL_StartRecording(103, 0, 0, 1, 30, buf.data(), (u32)buf.size(), nullptr, &r), -68012);
    ASSERT_TRUE(wait_for([&] { return c->ucRecPlayMode == 1; }, 3000));
    feed_record(record(14, 1), 3);   // 22 bytes, 24 padded: not stored
    EXPECT_EQ(buf, std::vector<u8>(24, 0xAB));
    feed_record(record(14, 2), 3);   // the buffer is full: the next entry stops
    EXPECT_TRUE(sent(0x9400).size() == 1u);
    feed_record(record(14, 3), 3);
    ASSERT_TRUE(g_done.wait(1, 3000));
    EXPECT_EQ(buf, std::vector<u8>(24, 0xAB));
    EXPECT_EQ(sent(0x9400).back().word(8) & 0xFF, 0);
}

TEST_F(Periph, RecordingWithAFrameHandlerHandsItTheRecords)
{
    SChnl *c = add_conn(3, 103);
    {
        std::lock_guard<std::mutex> g(g_framesMu);
        g_frames.clear();
    }
    std::vector<u8> buf(100, 0xAB);
    SVdlRequest r{1, record_done};
    ASSERT_EQ(VDL_StartRecording(103, 0, 0, 1, 30, buf.data(), (u32)buf.size(), frame_seen, &r), -68012);
    ASSERT_TRUE(wait_for([&] { return c->ucRecPlayMode == 1; }, 3000));
    const auto r1 = record(14, 1), r2 = record(30, 2);
    feed_record(r1, 3);
    feed_record(r2, 3);
    {
        std::lock_guard<std::mutex> g(g_framesMu);
        EXPECT_EQ(g_frames, (std::vector<std::vector<u8>>{r1, r2}));
    }
    EXPECT_EQ(buf, std::vector<u8>(100, 0xAB));
    ASSERT_EQ(VDL_StopRecording(103), 0);
    feed_record(record(4, 3), 3);
    ASSERT_TRUE(g_done.wait(1, 3000));
}

TEST_F(Periph, SpeechConversionSendsTheInputAndEndsWhenItIsUsedUp)
{
    add_conn(3, 103);
    std::vector<u8> out(64, 0xCD);
    struct Case {
        std::vector<u16> payloads;
        std::vector<std::pair<u16, u8>> parts;   // function code, length
        u16 lastStatus;
        i32 want;
    } cases[] = {
        {{192}, {{0x9403, 212}}, 0, 0},
        {{492}, {{0x9402, 252}, {0x9402, 252}, {0x9403, 24}}, 0, 0},
        {{32, 12}, {{0x9403, 52}, {0x9403, 32}}, 9, -9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parts.size());
        sim.clear_log();
        sim.set_status(0x9403, c.lastStatus);
        std::vector<u8> in;
        for (u16 p : c.payloads) {
            auto r = record(p, 5);
            in.insert(in.end(), r.begin(), r.end());
        }
        EXPECT_EQ(VDL_ConvertHostSpeechData(103, in.data(), (u32)in.size(), 4, out.data(), (u32)out.size(), 5, nullptr),
                  c.want);
        std::vector<std::pair<u16, u8>> got;
        for (const Cmd &k : data_parts(sent())) got.push_back({k.fc, k.len});
        EXPECT_EQ(got, c.parts);
        // Play mode with the two codings as given; no stop command.
        auto modes = sent(0x9400);
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0].word(8), 0x0402);
        EXPECT_EQ(modes[0].word(10), 0x0500);
    }
    EXPECT_EQ(out, std::vector<u8>(64, 0xCD));
    EXPECT_EQ(VDL_ConvertHostSpeechData(999, out.data(), 8, 4, out.data(), 8, 5, nullptr), -68002);
}

TEST_F(Periph, SpeechConversionCollectsConvertedRecords)
{
    add_conn(3, 103);
    // The answer to the input's part comes late, so that converted records
    // arrive while the input is still being sent.
    sim.add_fault(FaultRule{0x9403, Fault::Delay, 400, 1});
    const auto in = record(40, 5);
    std::vector<u8> out(40, 0xCD);
    SVdlRequest r{2, record_done};
    ASSERT_EQ(VDL_ConvertHostSpeechData(103, in.data(), (u32)in.size(), 4, out.data(), (u32)out.size(), 5, &r),
              -68012);
    ASSERT_TRUE(wait_sent(0x9403, 1));
    const auto conv = record(20, 77);
    feed_record(conv, 3);
    feed_record(record(30, 1), 3);   // does not fit what is left
    ASSERT_TRUE(g_done.wait(1, 3000));
    {
        std::lock_guard<std::mutex> g(g_done.mu);
        EXPECT_EQ(g_done.seen[0], (std::pair<u32, i32>{103, 0}));
    }
    auto want = conv;
    want[6] = 20;   // padded 28, minus the header
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    EXPECT_EQ(out[28], 0xCD);
}
