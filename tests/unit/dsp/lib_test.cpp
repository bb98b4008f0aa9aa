// The DSP library against the in-process DSP: opening, command messages,
// answers, refusals, time-outs, serialisation, hooks and bad frames.
#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <thread>

#include "tests/unit/dsp/dsp_env.h"
#include "tests/tmpdir.h"

using namespace std::chrono;
using simdsp::Fault;
using simdsp::FaultRule;

namespace {

// A command is 6 bytes of head and 2 per word, so these are 10, 14 and 12 bytes long. The first
// two are padded to 12 and 16, the third needs no padding.
std::vector<u8> tdm_bus() { return cmd_bytes(10, 0, 6, 0x0405, {0, 2}); }
std::vector<u8> select_nif() { return cmd_bytes(14, 0, 6, 0x0701, {0, 1, 0, 0}); }
std::vector<u8> ts_mode() { return cmd_bytes(12, 0, 6, 0x0424, {0, 0x01FF, 1}); }

// Counts the threads of this process from the kernel's list, which has one entry per thread
// besides the two dot entries.
int task_count()
{
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
}

// A joined thread is still listed until the kernel has finished its exit,
// a moment after the join has returned; a thread left running never leaves.
int task_count_settled(int want)
{
    const auto end = steady_clock::now() + seconds(5);
    int n = task_count();
    while (n != want && steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(2));
        n = task_count();
    }
    // After the deadline the last count is returned as it is, so the caller's comparison fails
    // with the real number.
    return n;
}

} // namespace

// Not a fixture test, because DspLib::SetUp would initialise the library. It relies on the other
// tests having closed it.
TEST(DspLibNotInit, EveryCallRefusesWithItsName)
{
    u8 fifo[16] = {};
    SGtlMsg m{3, 12, 0xFFFF, 0, 12, fifo};
    struct Case {
        const char *name;
        std::function<i32()> call;
    } cases[] = {
        {"VDL_Close", [] { return VDL_Close(); }},
        {"VDL_OpenDevice", [] { return VDL_OpenDevice(0, nullptr); }},
        {"VDL_CloseDevice", [] { return VDL_CloseDevice(0, 0); }},
        {"VDL_RegisterEventCallback", [] { return VDL_RegisterEventCallback(0, 2, nullptr); }},
        {"VDL_SetDebugLevel", [] { return VDL_SetDebugLevel(0, 1); }},
        {"VDL_PassThru", [&] { return VDL_PassThru(0, 1, &m, nullptr, nullptr, nullptr); }},
    };
    for (const Case &c : cases) {
        // The refusal is also printed, so output is captured separately for each call and must
        // name exactly the function that was called.
        testing::internal::CaptureStdout();
        i32 r = c.call();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, -68015) << c.name;
        EXPECT_EQ(out, std::string(c.name) + ": VDL library not initialized.\r\n") << c.name;
    }
}

TEST_F(DspLib, DeviceZeroOpensUpAndOnlyOnce)
{
    SDevice *d = DMGR_GetDevice(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->ucDevState, DEV_UP);
    EXPECT_EQ(d->usMaxChnls, 400);
    EXPECT_EQ(d->uiMaxMsgSize, 1360u);
    EXPECT_EQ(d->stSupvChnl.usMSPChnlId, 0xFFFF);
    EXPECT_EQ(d->stSupvChnl.ucSeqIdx, 1);
    // The second open is refused, and the target count checked below must still be 1.
    EXPECT_EQ(VDL_OpenDevice(0, nullptr), -68042);
    EXPECT_EQ(VDL_Init(), -68011);
    EXPECT_TRUE(sim.wait_log([&](auto &) { return sim.targets_added() == 1; }, 2000));
}

TEST_F(DspLib, CommandsOfSeveralLengthsTravelInOneMessageAndAreAnsweredInOrder)
{
    PtMsg m({tdm_bus(), select_nif(), ts_mode()});
    std::vector<u8> ans;
    ASSERT_EQ(pass(0, 1, m, &ans), 0);

    auto log = sim.log();
    ASSERT_EQ(log.size(), 3u);
    // Only the first command of a message gets an index; the others carry 0. The extra 0 at the
    // end of the first two word lists is their padding, which the 12-byte command does not have.
    const struct {
        u8 idx, len;
        u16 fc;
        std::vector<u16> words;
    } want[] = {
        {1, 10, 0x0405, {0, 2, 0}},
        {0, 14, 0x0701, {0, 1, 0, 0, 0}},
        {0, 12, 0x0424, {0, 0x01FF, 1}},
    };
    for (int i = 0; i < 3; i++) {
        // The same message number with rising positions proves that the three travelled together
        // and were not sent one by one.
        EXPECT_EQ(log[i].msg, log[0].msg) << i;
        EXPECT_EQ(log[i].pos, (u32)i);
        EXPECT_EQ(log[i].chnl, 0xFFFF);
        EXPECT_EQ(log[i].kind, 1);
        EXPECT_EQ(log[i].idx, want[i].idx) << i;
        EXPECT_EQ(log[i].len, want[i].len) << i;
        EXPECT_EQ(log[i].cls, 6);
        EXPECT_EQ(log[i].type, 0);
        EXPECT_EQ(log[i].fc, want[i].fc);
        EXPECT_EQ(log[i].words, want[i].words) << i;
    }
    // Three answers of 10 bytes, each padded to 12, and the 4 closing bytes.
    const std::vector<u8> expect = {
        10, 1, 2, 6, 0x05, 0x04, 0, 0, 0, 0, 0, 0,
        10, 0, 2, 6, 0x01, 0x07, 0, 0, 0, 0, 0, 0,
        10, 0, 2, 6, 0x24, 0x04, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0,
    };
    EXPECT_EQ(ans, expect);
}

TEST_F(DspLib, BlockingPassThroughReturnsTheAnswerBytes)
{
    // The value is planted in register 2 of PHY 1, and the command's words carry that 1 and 2. The
    // answer repeats them and ends with the value low byte first, 0x34 0x12; its 18 bytes are
    // padded to 20.
    sim.phy(1).regs[2] = 0x1234;
    sim.phy(1).partner = true;
    PtMsg m({cmd_bytes(16, 0, 6, 0x9331, {0, 0, 1, 2, 0})});
    std::vector<u8> ans;
    ASSERT_EQ(pass(0, 1, m, &ans), 0);
    const std::vector<u8> expect = {18, 1, 2, 6, 0x31, 0x93, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0x34, 0x12, 0, 0};
    EXPECT_EQ(ans, expect);

    // An answer longer than the caller's room leaves buffer and length alone.
    PtMsg again({cmd_bytes(16, 0, 6, 0x9331, {0, 0, 1, 2, 0})});
    u8 buf[32];
    // The fill pattern makes a partial copy visible.
    std::memset(buf, 0xAA, sizeof buf);
    u32 len = 16;
    // The 20-byte answer does not fit into 16, yet the result is 0, so the return value alone does
    // not tell whether anything was copied.
    EXPECT_EQ(VDL_PassThru(0, 1, &again.msg, nullptr, buf, &len), 0);
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(buf[0], 0xAA);
    // With a length but no buffer only the length is written.
    PtMsg third({cmd_bytes(16, 0, 6, 0x9331, {0, 0, 1, 2, 0})});
    len = 64;
    EXPECT_EQ(VDL_PassThru(0, 1, &third.msg, nullptr, nullptr, &len), 0);
    EXPECT_EQ(len, 20u);
}

TEST_F(DspLib, RefusedCommandGivesTheStatusNegated)
{
    // The status is an unsigned 16-bit number and is widened before it is negated: 0xFFFF must
    // give -65535 and not 1. 0x0102 shows that both bytes count and in which order.
    const struct {
        u16 status;
        i32 result;
    } cases[] = {{5, -5}, {0x0102, -0x0102}, {0xFFFF, -0xFFFF}};
    for (auto c : cases) {
        sim.set_status(0x0405, c.status);
        PtMsg m({tdm_bus()});
        EXPECT_EQ(pass(0, 1, m), c.result) << c.status;
    }
    // With the status back at 0 the same command succeeds, so a refusal leaves the channel usable.
    sim.set_status(0x0405, 0);
    PtMsg ok({tdm_bus()});
    EXPECT_EQ(pass(0, 1, ok), 0);
}

TEST_F(DspLib, SilentDspTimesOutAndTheLateAnswerDisturbsNothing)
{
    // The delay of 3.5 s is longer than the shortened time-out of 2 s, so the request gives up
    // while its answer is still to come.
    sim.add_fault({0x0405, Fault::Delay, 3500, 1});
    auto t0 = steady_clock::now();
    PtMsg a({tdm_bus()});
    EXPECT_EQ(pass(0, 1, a), -68006);
    auto waited = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    // The limits are wide around the 2 s because a loaded machine may stretch the wait; they only
    // rule out an immediate failure and a wait for the late answer.
    EXPECT_GE(waited, 900);
    EXPECT_LE(waited, 4500);

    // The next request gets its own answer before the late one arrives...
    PtMsg b({select_nif()});
    std::vector<u8> ans;
    ASSERT_EQ(pass(0, 1, b, &ans), 0);
    ASSERT_GE(ans.size(), 6u);
    EXPECT_EQ(ans[4] | ans[5] << 8, 0x0701);
    // ...and the late one, carrying an old index, is dropped.
    ASSERT_TRUE(g_seen.wait(
        [] {
            // The predicate runs with g_seen.mu held by wait, so it reads the list directly and
            // must not lock again. The late answer does reach the hook; it is only kept from
            // ending a request.
            for (auto &f : g_seen.answers)
                if (f.size() > 5 && (f[4] | f[5] << 8) == 0x0405) return true;
            return false;
        },
        5000));
    PtMsg c({ts_mode()});
    ASSERT_EQ(pass(0, 1, c, &ans), 0);
    EXPECT_EQ(ans[4] | ans[5] << 8, 0x0424);
    SChnl *s = &DMGR_GetDevice(0)->stSupvChnl;
    // Numbering starts at 1 and the three requests used 1, 2 and 3. The one that timed out used up
    // its number too, which is what makes its late answer recognisable as old.
    EXPECT_EQ(s->ucSeqIdx, 4);
    EXPECT_EQ(s->ucTimerArmed, 0);
}

TEST_F(DspLib, UnansweredCommandTimesOutWithNothingLeftPending)
{
    sim.set_silent(true);
    PtMsg a({tdm_bus()});
    EXPECT_EQ(pass(0, 1, a), -68006);
    sim.set_silent(false);
    // No second time-out reaches the request that follows.
    PtMsg b({select_nif()});
    EXPECT_EQ(pass(0, 1, b), 0);
    // Longer than the 2 s time-out, so a timer left armed by either earlier request would have
    // gone off before the next one is sent.
    std::this_thread::sleep_for(milliseconds(2500));
    PtMsg c({ts_mode()});
    EXPECT_EQ(pass(0, 1, c), 0);
}

TEST_F(DspLib, UnnumberedAnswerToAnotherCommandDoesNotEndTheRequest)
{
    // The 300 ms keep the request open long enough for the foreign answer to arrive first.
    sim.add_fault({0x0701, Fault::Delay, 300, 1});
    // Starts at 1 so that the 0 expected at the end cannot be the initial value.
    std::atomic<i32> r{1};
    std::vector<u8> ans;
    std::thread t([&] {
        PtMsg b({select_nif()});
        r = pass(0, 1, b, &ans);
    });
    // Once the command is in the log the request is under way; sending the foreign answer earlier
    // would test nothing.
    ASSERT_TRUE(sim.wait_log([](auto &l) { return !l.empty(); }, 2000));
    // An answer numbered 0 to a command the engine did not send.
    sim.send_message(0xFFFF, 1, {cmd_bytes(10, 2, 6, 0x9331, {0, 9})});
    // ans is written by the thread without a lock and may be read only after the join.
    t.join();
    EXPECT_EQ(r.load(), 0);
    ASSERT_GE(ans.size(), 6u);
    EXPECT_EQ(ans[4] | ans[5] << 8, 0x0701);
}

TEST_F(DspLib, TwoThreadsAreSerialisedAndTheIndexWrapsPast255To1)
{
    // Two threads make 280 requests, enough to pass 255 once: message 254, counted from 0, has
    // index 255 and message 255 has index 1 again.
    const int per = 140;
    std::atomic<int> fails{0};
    auto worker = [&](u16 fc) {
        for (int i = 0; i < per; i++) {
            // The threads use different function codes but the same channel, so they draw from one
            // run of indexes.
            PtMsg m({cmd_bytes(10, 0, 6, fc, {0, (u16)i})});
            if (pass(0, 1, m) != 0) fails++;
        }
    };
    std::thread a(worker, 0x0405), b(worker, 0x0417);
    a.join();
    b.join();
    EXPECT_EQ(fails.load(), 0);
    auto log = sim.log();
    ASSERT_EQ(log.size(), (size_t)(2 * per));
    u8 expect = 1;
    for (size_t i = 0; i < log.size(); i++) {
        ASSERT_EQ(log[i].idx, expect) << "message " << i;
        // 0 is left out because it marks a command without an index.
        expect = expect == 255 ? 1 : expect + 1;
    }
}

namespace {
std::atomic<int> g_callbacks{0};
// Starts at 1 so that a status of 0 shows the callback really ran.
std::atomic<i32> g_cbStatus{1};
void on_done(u32, u8, i32 st, void *, u32, u32)
{
    // The status is stored before the count goes up, so a waiter that sees the count also sees its
    // status.
    g_cbStatus = st;
    g_callbacks++;
}
} // namespace

TEST_F(DspLib, QueuedIndicationIsPendingAndCalledBackOnce)
{
    // The delayed command keeps the channel busy for 400 ms, so the indication below has to queue.
    sim.add_fault({0x0701, Fault::Delay, 400, 1});
    std::thread busy([&] {
        PtMsg b({select_nif()});
        EXPECT_EQ(pass(0, 1, b), 0);
    });
    ASSERT_TRUE(sim.wait_log([](auto &l) { return !l.empty(); }, 2000));
    // Type 5 is the indication. Its word 0 is set to 7 here so that the clearing checked below can
    // be seen.
    PtMsg ind({cmd_bytes(12, 5, 6, 0x0405, {7, 0, 0})});
    SVdlRequest rq{42, on_done};
    EXPECT_EQ(VDL_PassThru(0, 1, &ind.msg, &rq, nullptr, nullptr), -68012);
    busy.join();
    ASSERT_TRUE(g_seen.wait([] { return g_callbacks.load() >= 1; }, 2000));
    // Leaves time for a second, unwanted callback to show up.
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(g_callbacks.load(), 1);
    EXPECT_EQ(g_cbStatus.load(), 0);
    // The indication went out without an index, with its word 0 cleared.
    auto log = sim.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].type, 5);
    EXPECT_EQ(log[1].idx, 0);
    EXPECT_EQ(log[1].words[0], 0);

    // On an idle channel it completes at once: 0 and no callback.
    PtMsg now({cmd_bytes(12, 5, 6, 0x0405, {0, 0, 0})});
    // The same request block is passed again, so the unchanged count below shows that a call that
    // completes at once does not use the callback.
    EXPECT_EQ(VDL_PassThru(0, 1, &now.msg, &rq, nullptr, nullptr), 0);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(g_callbacks.load(), 1);
}

TEST_F(DspLib, VoiceAcknowledgementsDrainAndLinkReachTheirHooks)
{
    // Channel 5 and connection 7 differ on purpose: the hooks must report the connection and not
    // the channel.
    ASSERT_NE(add_channel(5, 7), nullptr);
    // Record mode at 20 ms: the DSP streams 160-byte frames.
    PtMsg rec({cmd_bytes(14, 0, 2, 0x9400, {0, 0x0401, 0x0402, 20})}, 0);
    ASSERT_EQ(pass(7, 0, rec), 0);
    ASSERT_TRUE(g_seen.wait([] { return g_seen.rx.size() >= 3; }, 3000));
    {
        // The stream is still running, and another frame could make the vector move while it is
        // being read.
        std::lock_guard<std::mutex> g(g_seen.mu);
        for (size_t i = 0; i < 3; i++) {
            const auto &[conn, f] = g_seen.rx[i];
            EXPECT_EQ(conn, 7u);
            // 20 bytes of head and 160 of voice, which is 8 bytes for each of the 20 ms.
            ASSERT_EQ(f.size(), 180u);
            EXPECT_EQ(f[0], 180);
            EXPECT_EQ(f[2], 3);
            EXPECT_EQ(f[3], 2);
            EXPECT_EQ(f[4] | f[5] << 8, 0x9402);
            // The offset counts voice bytes from the start of the recording, so the first three
            // frames show 0, 160 and 320. The cast keeps the top byte from being shifted into the
            // sign bit of an int.
            u32 off = f[12] | f[13] << 8 | f[14] << 16 | (u32)f[15] << 24;
            EXPECT_EQ(off, 160u * i);
            EXPECT_EQ(f[16] | f[17] << 8, 1);
            EXPECT_EQ(f[18] | f[19] << 8, 160);
            // The data is one ramp across frames, cut to a byte: frame 1 starts at 160 and its
            // byte 96 is 256, stored as 0. A lost, repeated or swapped frame breaks it.
            for (u32 k = 0; k < 160; k++) ASSERT_EQ(f[20 + k], (u8)(160 * i + k)) << i << " " << k;
        }
    }
    // Back to voice over packet: the stream stops.
    PtMsg vop({cmd_bytes(14, 0, 2, 0x9400, {0, 0x0400, 0x0420, 20})}, 0);
    ASSERT_EQ(pass(7, 0, vop), 0);

    // A played frame is acknowledged to the channel's connection.
    std::vector<u16> frame(11, 0);
    // Eleven words and the 6-byte head make the 28 bytes given as length. Word 5 lies at bytes 16
    // and 17, where the recorded frames above also carry 1.
    frame[5] = 1;
    PtMsg play({cmd_bytes(28, 0, 2, 0x9403, frame)}, 0);
    ASSERT_EQ(pass(7, 0, play), 0);
    ASSERT_TRUE(g_seen.wait([] { return !g_seen.acks.empty(); }, 2000));
    EXPECT_EQ(g_seen.acks[0], 7u);

    // The drain ends with its indication once the playout buffer is empty.
    PtMsg drain({cmd_bytes(10, 0, 2, 0x9405, {0, 0})}, 0);
    ASSERT_EQ(pass(7, 0, drain), 0);
    ASSERT_TRUE(g_seen.wait([] { return !g_seen.drains.empty(); }, 2000));
    EXPECT_EQ(g_seen.drains[0], 7u);

    // Up comes first because g_LinkStatus starts at 0, and waiting for down would succeed without
    // any message.
    sim.send_link(true);
    ASSERT_TRUE(g_seen.wait([] { return g_LinkStatus == 1; }, 2000));
    sim.send_link(false);
    ASSERT_TRUE(g_seen.wait([] { return g_LinkStatus == 0; }, 2000));
}

namespace {
std::vector<u8> raw(u16 kind, u16 chnl, u32 count, const std::vector<std::vector<u8>> &bufs, bool knownMac = true)
{
    // The packet is 24 bytes of address, a 4-byte buffer count and then the buffers. The count is
    // given apart from the buffers, so a frame can promise more than it holds.
    std::vector<u8> p(24, 0);
    p[0] = 27;
    p[2] = 0x88;
    p[3] = 0x9B;
    const u8 dev[6] = {0x00, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E};
    const u8 other[6] = {0x02, 0, 0, 0, 0, 9};
    std::memcpy(&p[14], knownMac ? dev : other, 6);
    p[20] = (u8)kind;
    p[21] = (u8)(kind >> 8);
    p[22] = (u8)chnl;
    p[23] = (u8)(chnl >> 8);
    for (int i = 0; i < 4; i++) p.push_back((u8)(count >> (8 * i)));
    for (auto b : bufs) {
        // Each buffer takes its full 1508 bytes whatever length it claims; b is a copy, so the
        // caller's buffer stays as it was.
        b.resize(1508, 0);
        p.insert(p.end(), b.begin(), b.end());
    }
    return p;
}
// A link buffer: index, length, class, type, function code, word count.
std::vector<u8> lbuf(u8 idx, u8 len, u8 cls, u8 type, u16 fc, u16 n, u8 fill = 0)
{
    // Length and word count are set independently and need not agree. The fill value occupies the
    // rest of the buffer.
    std::vector<u8> b(1508, fill);
    b[0] = idx;
    b[1] = len;
    b[2] = cls;
    b[3] = type;
    b[4] = (u8)fc;
    b[5] = (u8)(fc >> 8);
    b[6] = (u8)n;
    b[7] = (u8)(n >> 8);
    return b;
}
} // namespace

TEST_F(DspLib, MalformedFramesAreDroppedAndTheLinkGoesOn)
{
    ASSERT_NE(add_channel(5, 7), nullptr);
    // Each buffer claims 255 bytes and 65535 words, so the eleven together test the limit on what
    // is gathered for the voice hook.
    std::vector<std::vector<u8>> eleven(11, lbuf(0, 255, 2, 3, 0x9402, 0xFFFF, 0xEE));
    const std::vector<std::pair<const char *, std::vector<u8>>> catalogue = {
        {"three bytes", {1, 2, 3}},
        {"address only", std::vector<u8>(24, 0)},
        {"count without buffers", raw(1, 0xFFFF, 5, {})},
        {"huge count", raw(1, 0xFFFF, 0xFFFFFFFF, {lbuf(77, 10, 6, 2, 0x0999, 2)})},
        {"answer with huge word count", raw(1, 0xFFFF, 1, {lbuf(77, 255, 6, 2, 0x0999, 0xFFFF, 0x55)})},
        {"boot answer with huge word count", raw(1, 0, 1, {lbuf(0, 0, 4, 1, 0, 0xFFFF, 0x55)})},
        {"unknown kind", raw(9, 0xFFFF, 1, {lbuf(77, 10, 6, 2, 0x0999, 2)})},
        {"unknown sender", raw(1, 0xFFFF, 1, {lbuf(77, 10, 6, 2, 0x0999, 2)}, false)},
        {"error kind", raw(2, 0xFFFF, 1, {lbuf(77, 10, 6, 2, 0x0999, 2)})},
        {"event without words", raw(1, 0xFFFF, 1, {lbuf(0, 6, 6, 3, 0x8017, 0)})},
        {"raw event of 750 words", raw(1, 0xFFFF, 1, {lbuf(0, 255, 6, 3, 0x1234, 750, 0x11)})},
        {"short caller-id event", raw(1, 5, 1, {lbuf(0, 6, 2, 3, 0x80AD, 0)})},
        {"short device event", raw(1, 0xFFFF, 1, {lbuf(0, 6, 6, 3, 0x0000, 0)})},
        {"short voice data", raw(1, 5, 1, {lbuf(0, 8, 2, 3, 0x9402, 1)})},
        {"eleven long voice buffers", raw(1, 5, 11, eleven)},
        {"zero-length buffers", raw(1, 0xFFFF, 3, {lbuf(0, 0, 6, 2, 0, 0), lbuf(0, 0, 6, 2, 0, 0), lbuf(0, 0, 6, 2, 0, 0)})},
        {"answer for no channel", raw(1, 0x1234, 1, {lbuf(1, 10, 2, 2, 0x8000, 2)})},
        {"tiny answer", raw(1, 0xFFFF, 1, {lbuf(77, 2, 6, 2, 0x0999, 0)})},
        {"link message without words", raw(1, 0xFFFF, 1, {lbuf(0, 6, 6, 3, 0x9333, 0)})},
        {"alert", raw(1, 0xFFFF, 1, {lbuf(0, 255, 6, 0x75, 0x0075, 3)})},
    };
    // The counter may already have moved, so only the difference is compared: exactly one frame of
    // the catalogue may count as an error frame.
    const u32 errorsBefore = vdl_stats().api_error_frames_received;
    // None of these may pass for the answer of the request that follows.
    for (const auto &[name, pkt] : catalogue) {
        // Puts the name of the frame into the message of a failure raised inside the loop.
        SCOPED_TRACE(name);
        sim.send_raw(pkt);
    }
    // Everything above is behind us once a real answer has come back.
    PtMsg m({tdm_bus()});
    std::vector<u8> ans;
    // This is the first request after opening and gets index 1, so the answers numbered 77 above
    // cannot belong to it.
    ASSERT_EQ(pass(0, 1, m, &ans), 0);
    EXPECT_EQ(ans[4] | ans[5] << 8, 0x0405);
    EXPECT_EQ(vdl_stats().api_error_frames_received, errorsBefore + 1);
    // The short voice data reached the hook with the bytes it carried only.
    std::lock_guard<std::mutex> g(g_seen.mu);
    // The short voice buffer has a length of 8, the 6-byte head and one word. A hook call with
    // more bytes would mean that the rest of the link buffer had been passed along.
    bool shortSeen = false;
    for (auto &[conn, f] : g_seen.rx)
        if (f.size() == 8) shortSeen = true;
    EXPECT_TRUE(shortSeen);
}

TEST(DspLibLife, CloseJoinsTheLibraryThreadsAndInitWorksAgain)
{
    const test_tmp::Dir dir("vmb-dsp-");
    ASSERT_TRUE(dir.ok());
    std::string sock = dir.path() + "/dsp.sock";
    simdsp::Dsp sim;
    ASSERT_TRUE(sim.start(sock));
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    // Taken after the simulator has started, so its thread is part of the base and the two extra
    // ones below belong to the library.
    const int before = task_count();
    // The second round shows that closing left nothing behind that blocks a new start.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(VDL_Init(), 0);
        ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
        EXPECT_EQ(task_count(), before + 2);
        PtMsg m({tdm_bus()});
        EXPECT_EQ(VDL_PassThru(0, 1, &m.msg, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(VDL_Close(), 0);
        EXPECT_EQ(task_count_settled(before), before);
        EXPECT_EQ(VDL_OpenDevice(0, nullptr), -68015);
    }
    sim.stop();
}

TEST(DspLibLife, StartWithoutTheDspFailsAndALaterStartWorks)
{
    const test_tmp::Dir dir("vmb-dsp-");
    ASSERT_TRUE(dir.ok());
    std::string sock = dir.path() + "/dsp.sock";
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    // Here the simulator is not yet running, so its thread comes on top later.
    const int before = task_count();
    // Nothing listens on the socket path yet, so the start fails and must leave the library
    // uninitialised, or the later VDL_Init would be refused.
    EXPECT_EQ(VDL_Init(), -69001);
    EXPECT_EQ(vdl_initialized(), 0);
    simdsp::Dsp sim;
    ASSERT_TRUE(sim.start(sock));
    ASSERT_EQ(VDL_Init(), 0);
    ASSERT_EQ(VDL_OpenDevice(0, nullptr), 0);
    // A thread left over from the failed start would make this one more.
    EXPECT_EQ(task_count(), before + 3);   // timer, receive, simulator
    EXPECT_EQ(VDL_Close(), 0);
    // The simulator still runs after the library has closed, which accounts for the one remaining
    // thread.
    EXPECT_EQ(task_count_settled(before + 1), before + 1);
    sim.stop();
}
