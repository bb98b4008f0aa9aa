// Playback against the in-process DSP: the frames of a play as the DSP
// gets them, the end of a play, the stop, and threads that are reaped.
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "board/paths.h"
#include "channel/chanrec.h"
#include "channel/play_sync.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/query.h"
#include "channel/dsp/tracker.h"
#include "channel/play.h"
#include "channel/playback.h"
#include "channel/voicepath.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "runtime/ticks.h"
#include "runtime/wake.h"
#include "tests/unit/channel/dsp_link.h"
#include "tests/unit/dsp_sim_env.h"

using namespace std::chrono;

namespace {

// Fixture for plays on real channels. A test connects a channel with connect_tx(), writes message
// files with put(), and hands an order to its handler through order(). It then reads the outcome
// from two sides: the events the channel code sent, and the frames in the simulator's log through
// played(). Plays run on threads of their own, so a test calls reap() before it looks at idle
// state or reuses a file.
class Playback : public ChanDspPlay {
protected:
    void TearDown() override
    {
        // Channels are halted whether or not the test played on them, and reaped before the base
        // class takes its part down, so that no play thread is still at work then.
        for (u8 ch = 0; ch < 8; ch++) play_halt(ch, false, 0, 0);
        reap();
        ChanDsp::TearDown();
    }
    void connect_tx(u8 ch, u8 codec = 0, u8 interval = 1)
    {
        // The options are a type, a length and the value bytes: 27, 1, codec is option 27 with one
        // byte. Option 44 is added with the value 1 for any interval but 0; the number itself is
        // not passed on.
        std::vector<u8> o = {26, 2, 1, 2, 2, 4, 10, 10, 10, 50, 23, 2, 0x9C, 0x40, 27, 1, codec, 82, 4, 0x11, 0x22, 0x33, 0x44};
        if (interval) o.insert(o.end(), {44, 1, 1});
        connect_voice(ch, o.data(), (u16)o.size());
        ASSERT_EQ(chan_conn_id(ch), ch);
    }
    void put(const std::string &p, const std::string &bytes) { std::ofstream(root + p, std::ios::binary) << bytes; }
    void reap()
    {
        // The deadline is for a hang; a loaded machine may take seconds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            // Nothing else in the test collects ended threads, so the loop does it as the main
            // loop would. A channel counts as done only when its play is idle and its thread is
            // gone. After the deadline reap() returns without an error, which is why callers check
            // playback_idle() themselves.
            check_fcdTxRx_reset();
            bool idle = true;
            for (u8 ch = 0; ch < 8; ch++) idle = idle && playback_idle(ch) && chan_rec(ch).thread_exists == 0;
            if (idle || std::chrono::steady_clock::now() > end) return;
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    void order(void (*h)(u8, u8 *), u8 ch, std::vector<u8> body)
    {
        // The handlers get three bytes before the body: a zero and the body's length, high byte
        // first. {1, 0, 17} goes out as {0, 0, 3, 1, 0, 17}. The buffer lasts only as long as the
        // call.
        std::vector<u8> o = {0, (u8)(body.size() >> 8), (u8)body.size()};
        o.insert(o.end(), body.begin(), body.end());
        h(ch, o.data());
    }
    // Looked up at each call, since the DSP's channel number belongs to the connection; 0xFFFF
    // stands for no connection.
    u16 msp(u8 ch) { return DMGR_GetConnection(ch) ? DMGR_GetConnection(ch)->usMSPChnlId : 0xFFFF; }
    // The data bytes of the played frames of a channel, in order.
    std::vector<u8> played(u16 chnl, std::vector<simdsp::Cmd> *frames = nullptr)
    {
        std::vector<u8> out;
        for (const auto &c : sim.log()) {
            if (c.chnl != chnl || (c.fc != 0x9403 && c.fc != 0x9402) || c.type != 0) continue;
            if (frames) frames->push_back(c);
            // A 16-byte command has its data from byte 8, the longer ones from byte 20. So 180
            // gives 160 data bytes, and a pair of 252 and 16 gives 232 + 8 = 240.
            const u32 first = c.len == 16 ? 8 : 20, n = c.len == 16 ? 8 : c.len - 20u;
            // word() is read at even offsets and holds the earlier byte in its low half: byte 21
            // is the word at 20 shifted right by 8.
            for (u32 i = 0; i < n; i++) out.push_back((u8)(c.word((first + i) & ~1u) >> ((first + i) & 1) * 8));
        }
        return out;
    }
    static int threads()
    {
        int n = 0;
        // The kernel keeps one directory per live thread here; the names with a dot are the
        // directory's own entries.
        if (DIR *d = opendir("/proc/self/task")) {
            while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
            closedir(d);
        }
        return n;
    }
};

std::string voice(u32 n, u32 seed = 0)
{
    std::string s(n, '\0');
    // The pattern repeats only after 256 bytes, so neighbouring 160-byte frames differ and a lost,
    // doubled or swapped frame shows up. The seed shifts it: seed 0 starts with 5, seed 1 with 18.
    for (u32 i = 0; i < n; i++) s[i] = (char)((i + seed) * 13 + 5);
    return s;
}

std::string usr(const std::string &pre, const std::string &v, u8 skip = 0)
{
    // A user message is a 132-byte header and then the voice. The preamble's path is copied with
    // its ending zero to byte 44 and must stay under 40 characters to end before the byte at 84.
    std::string h(132, '\0');
    std::memcpy(&h[44], pre.c_str(), pre.size() + 1);
    h[84] = (char)skip;
    return h + v;
}

} // namespace

TEST_F(Playback, UserMessageFramesTheEndAndOneEvent)
{
    connect_tx(3);
    // 16040 bytes are 100 full frames and 40 bytes over, so the last frame needs 120 bytes of
    // padding.
    const std::string v = voice(16040);
    put("/mnt/nand1/msg/17.usr", usr("empty", v));
    sim.clear_log();
    order(play_start, 3, {1, 0, 17});
    const auto ends = wait_events(0xA4, 1, 10000);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], (std::vector<u8>{1, 0, 17}));
    std::vector<simdsp::Cmd> frames;
    const std::vector<u8> got = played(msp(3), &frames);
    // 101 frames of voice (the last padded with 0xFF), then 10 of silence.
    std::string want = v + std::string(101 * 160 - v.size(), '\xFF') + std::string(1600, '\xFF');
    const std::string have(got.begin(), got.end());
    // The sizes must agree before the loop below indexes both strings by one counter.
    ASSERT_EQ(have.size(), want.size());
    size_t diff = 0;
    while (diff < want.size() && have[diff] == want[diff]) diff++;
    EXPECT_EQ(diff, want.size()) << "first difference at byte " << diff;
    for (const auto &c : frames) ASSERT_EQ(c.len, 180);
    const auto log = sim.log();
    // Index of the first such command on this channel, or -1 if there is none. The loop after it
    // looks for the last one instead, on whichever channel.
    auto at = [&](u16 fc) {
        for (size_t i = 0; i < log.size(); i++)
            if (log[i].fc == fc && log[i].chnl == msp(3)) return (long)i;
        return -1L;
    };
    EXPECT_GT(at(0x9405), 0);
    long last9400 = -1, last8000 = -1;
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i].fc == 0x9400) last9400 = (long)i;
        if (log[i].fc == 0x8000) last8000 = (long)i;
    }
    // The order at the end of a play: 0x9405 first, then the last 0x9400, and the last 0x8000
    // after both.
    EXPECT_GT(last9400, at(0x9405));
    EXPECT_EQ(log[last9400].word(8), 0x0400);
    EXPECT_GT(last8000, last9400);
    // A second end event would come late, so it gets 200 ms to appear before the check, which
    // itself does not wait.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(wait_events(0xA4, 1, 0).empty());
    reap();
    EXPECT_TRUE(playback_idle(3));
}

TEST_F(Playback, Codec4FramesAreSplit)
{
    connect_tx(2, 4, 1);
    // At 240 bytes a frame, the 2400 bytes of voice make exactly ten frames, with no padding.
    ASSERT_EQ(chan_rec(2).frame_len, 240);
    put("/mnt/nand1/msg/5.usr", usr("empty", voice(2400)));
    sim.clear_log();
    order(play_start, 2, {1, 0, 5});
    ASSERT_EQ(wait_events(0xA4, 1, 10000).size(), 1u);
    std::vector<simdsp::Cmd> frames;
    played(msp(2), &frames);
    ASSERT_GE(frames.size(), 20u);
    // The DSP joins each frame's two pieces: the voice, then ten silent frames.
    const auto cap = sim.capture(msp(2));
    EXPECT_EQ(std::string(cap.bytes.begin(), cap.bytes.end()), voice(2400) + std::string(2400, '\xFF'));
    EXPECT_EQ(cap.frameMs.size(), 20u);
    EXPECT_EQ(cap.strayFragments, 0u);
    // Each frame is two commands that must stay next to each other, 0x9402 with 232 bytes and then
    // 0x9403 with the last 8.
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        EXPECT_EQ(frames[i].fc, 0x9402);
        EXPECT_EQ(frames[i].len, 252);
        EXPECT_EQ(frames[i + 1].fc, 0x9403);
        EXPECT_EQ(frames[i + 1].len, 16);
    }
}

TEST_F(Playback, PreambleOnlyWhenItIsTheMessagesOwn)
{
    connect_tx(1);
    // The seed keeps the preamble distinct from the voice, so the comparison shows which of them
    // came first.
    put("/mnt/nand1/msg/17.pre", voice(320, 99));
    put("/home/config1", "secret settings");
    put("/mnt/nand1/msg/17.usr", usr("/mnt/nand1/msg/17.pre", voice(320)));
    sim.clear_log();
    order(play_start, 1, {1, 0, 17});
    ASSERT_EQ(wait_events(0xA4, 1, 10000).size(), 1u);
    std::vector<u8> got = played(msp(1));
    EXPECT_EQ(std::string(got.begin(), got.begin() + 640), voice(320, 99) + voice(320));
    // The first play must be over before its message file is written anew and the log is cleared.
    reap();
    // The named file exists, so it is left out because of its path and not because it could not be
    // opened.
    put("/mnt/nand1/msg/17.usr", usr("/home/config1", voice(320)));
    sim.clear_log();
    order(play_start, 1, {1, 0, 17});
    ASSERT_EQ(wait_events(0xA4, 1, 10000).size(), 1u);
    got = played(msp(1));
    EXPECT_EQ(std::string(got.begin(), got.begin() + 320), voice(320));
}

TEST_F(Playback, MissingFilesAndMusicNumbers)
{
    connect_tx(4);
    order(play_start, 4, {1, 0, 99});
    order(moh_play_start, 4, {0, 0, 0, 1});
    order(moh_play_start, 4, {0, 0, 101, 1});
    // The events are read without waiting: all three refusals must be sent before the handlers
    // return. Each carries the first three bytes of its order.
    const auto e = sent();
    ASSERT_EQ(e.size(), 3u);
    for (const auto &x : e) EXPECT_EQ(x.code, 0xA6);
    EXPECT_EQ(e[0].data, (std::vector<u8>{1, 0, 99}));
    EXPECT_EQ(e[1].data, (std::vector<u8>{0, 0, 0}));
    EXPECT_TRUE(playback_idle(4));
}

TEST_F(Playback, StopWithTheDrainWithheldEndsOnceAndTheThreadIsReaped)
{
    connect_tx(3);
    put("/mnt/nand1/msg/8.usr", usr("empty", voice(1600)));
    // The simulator keeps back its answer to the drain, so only the stop can end the wait.
    sim.withhold_drain(true);
    order(play_start, 3, {1, 0, 8});
    // The play reaches its end and waits for the drain.
    ASSERT_TRUE(dsp_sim_env::poll_until([&] { return play_sync(3).drain_requested == 1; }, 5000));
    order(play_stop, 3, {1, 0, 8});
    const auto ends = wait_events(0xA4, 1, 3000);
    ASSERT_EQ(ends.size(), 1u);
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(wait_events(0xA4, 1, 0).empty());
    reap();
    EXPECT_TRUE(playback_idle(3));
    EXPECT_EQ(chan_rec(3).thread_exists, 0);
    // The semaphore is gone once the thread is reaped, not merely once the end event has been
    // sent.
    EXPECT_EQ(chan_rec(3).data_req_sem, nullptr);
}

// A play ended by a reset of the channel (here a delete order on it) ends
// without a 164, whatever stop ended the play before it.
TEST_F(Playback, ResetEndsThePlayWithoutTheEventOfAnEarlierStop)
{
    connect_tx(3);
    put("/mnt/nand1/msg/1_3.sys", voice(800));
    put("/mnt/nand1/msg/1_4.sys", voice(800, 7));
    order(moh_play_start, 3, {0, 0, 3, 1});
    order(play_stop, 3, {0, 0, 3, 1});
    const auto stopped = wait_events(0xA4, 1, 5000);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0], (std::vector<u8>{0, 0, 3}));
    reap();
    ASSERT_TRUE(playback_idle(3));

    const u16 chnl = msp(3);
    // The log still holds the first play's frames, so the second play is seen running by growth
    // beyond this count.
    const size_t before = played(chnl).size();
    order(moh_play_start, 3, {0, 0, 4, 1});
    // The second play runs before the reset comes.
    ASSERT_TRUE(dsp_sim_env::poll_until([&] { return played(chnl).size() > before; }, 5000));
    // Message 77 was never written, so the delete order also yields a 0xA6 event. That event
    // proves the order was handled, while the play it ended stays silent.
    order(delete_msg, 3, {1, 0, 77});
    reap();
    ASSERT_TRUE(playback_idle(3));
    // The thread has ended: whatever it was to send has been sent.
    std::vector<std::vector<u8>> ends, missing;
    for (auto &e : sent()) {
        if (e.code == 0xA4) ends.push_back(e.data);
        if (e.code == 0xA6) missing.push_back(e.data);
    }
    EXPECT_EQ(missing, (std::vector<std::vector<u8>>{{1, 0, 77}}));
    EXPECT_TRUE(ends.empty()) << "an end event after the reset, of " << (ends.empty() ? 0 : (int)ends[0].size())
                              << " bytes, number " << (ends.empty() || ends[0].size() < 3 ? -1 : ends[0][2]);
}

TEST_F(Playback, EndedThreadRingsTheMainLoopAndWaitsToBeReaped)
{
    // Threads left to be reaped would make the first pending check fail.
    reap();
    vm_wake wake;
    set_main_loop_wake(&wake);
    EXPECT_FALSE(check_fcdTxRx_pending());
    // A snapshot to compare with later: the ended thread must change it without any call from the
    // test.
    const u32 seen = wake.seen();
    connect_tx(3);
    put("/mnt/nand1/msg/8.usr", usr("empty", voice(1600)));
    order(play_start, 3, {1, 0, 8});
    ASSERT_EQ(wait_events(0xA4, 1, 5000).size(), 1u);
    // The end event is sent before the thread counts as ended, so the pending state has to be
    // polled for.
    ASSERT_TRUE(dsp_sim_env::poll_until([&] { return check_fcdTxRx_pending(); }, 5000));
    EXPECT_NE(wake.seen(), seen) << "the main loop was not rung";
    check_fcdTxRx_reset();
    EXPECT_FALSE(check_fcdTxRx_pending());
    EXPECT_EQ(chan_rec(3).thread_exists, 0);
    // The wake is a local object, so the main loop's pointer to it is taken back before it goes
    // out of scope.
    set_main_loop_wake(nullptr);
}

TEST_F(Playback, MusicLoopsUntilStopAndPlaysOverPlaysLeaveNothingBehind)
{
    connect_tx(5);
    put("/mnt/nand1/msg/1_3.sys", voice(800));
    const int before = threads();
    // The mix covers stops with and without 30 ms of playing first, and plays started over a
    // running one. Of the 50 plays, 17 are stopped in the loop, 32 end when the next one starts,
    // and the last ends by the stop after the loop.
    for (int i = 0; i < 50; i++) {
        order(moh_play_start, 5, {0, 0, 3, 1});
        if (i % 2) std::this_thread::sleep_for(milliseconds(30));
        if (i % 3 == 0) order(play_stop, 5, {0, 0, 3, 1});
        check_fcdTxRx_reset();
    }
    order(play_stop, 5, {0, 0, 3, 1});
    reap();
    EXPECT_TRUE(playback_idle(5));
    EXPECT_EQ(threads(), before);
    // Every play ended once: one 164 per play.
    const auto ends = wait_events(0xA4, 1000, 500);
    // Each play ended once, by the stop or by the play that followed it.
    EXPECT_EQ(ends.size(), 50u);
}

TEST_F(Playback, PauseRewindAndFastForwardSteps)
{
    struct Case {
        u8 byte;
        bool rw;
        u8 step;
    } const cases[] = {{0, true, 1}, {4, true, 5}, {1, false, 1}, {5, false, 4}, {0, false, 0}};
    for (const Case &c : cases) {
        // No play runs here: the handlers only leave a step and a flag in the channel record. A
        // rewind steps one second more than its byte (4 gives 5); a fast forward of 5 gives 4, and
        // one of 0 still sets its flag.
        std::vector<u8> o = {0, 0, 1, c.byte};
        if (c.rw) orz_pux_play_msg_rw(0, o.data());
        else orz_pux_play_msg_ff(0, o.data());
        EXPECT_EQ(chan_rec(0).step_sec, c.step);
        EXPECT_EQ(c.rw ? chan_rec(0).rewind : chan_rec(0).ffwd, 1);
        // The record outlives the case, so a flag left set would let the next case pass without
        // its handler setting it.
        chan_rec(0).rewind = chan_rec(0).ffwd = 0;
    }
}

TEST_F(Playback, GreetingSegmentsPlayInTypeOrder)
{
    connect_tx(6);
    // The two segments lie in different directories, and the play has to find both and join them
    // with no silence between.
    put("/mnt/nand1/msg/2_22.sys", voice(160, 1));
    put("/mnt/nand2/4_22.sys", voice(160, 2));
    put("/mnt/nand1/msg/8_22.sys", voice(160, 3));   // no segment type: never played
    sim.clear_log();
    order(play_start, 6, {0, 0, 22, 0x8A});
    const auto ends = wait_events(0xA4, 1, 10000);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], (std::vector<u8>{0, 0, 22}));
    const std::vector<u8> got = played(msp(6));
    ASSERT_GE(got.size(), 320u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 320), voice(160, 1) + voice(160, 2));
}

TEST_F(Playback, RewindSeeksBackFromThePlayedPosition)
{
    connect_tx(7);
    put("/mnt/nand1/msg/9.usr", usr("empty", voice(160)));
    // The channel is set up by hand, with no play thread, so that one call of send_synceof_data()
    // does the rewind on the test's own thread. Two seconds at 8000 bytes each take 48000 back to
    // 32000.
    chan_rec(7).played_pos = 48000;
    chan_rec(7).fd = ::open((root + "/mnt/nand1/msg/9.usr").c_str(), O_RDONLY);
    chan_rec(7).msg_type = MSG_TYPE_GREETING;
    chan_rec(7).voice_len = 200000;
    std::vector<u8> o = {0, 0, 1, 1};
    orz_pux_play_msg_rw(7, o.data());   // byte 1: two seconds
    chan_rec(7).pause = 1;              // the position does not move by the frame
    std::memset(chan_speech_frame(7).data, 0xFF, 160);
    send_synceof_data(7, 160);
    EXPECT_EQ(chan_rec(7).played_pos, 32000u);
    // The file is far shorter than this, but a seek may go past the end. The offset equals the
    // played position, with no header length added for this message type.
    EXPECT_EQ(lseek(chan_rec(7).fd, 0, SEEK_CUR), 32000);
    EXPECT_EQ(chan_rec(7).rewind, 0);
    close(chan_rec(7).fd);
    // The hand-made state is undone, so that the halt in TearDown() does not meet a descriptor
    // that is already closed.
    chan_rec(7).fd = -1;
    init_channel(7);
}

namespace {
int open_fds()
{
    // The descriptor that opendir() holds is counted too, in each call alike, so two counts can
    // still be compared.
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}
} // namespace

// A thousand plays stopped, then a thousand plays each over the one before:
// every play ends once, and threads, descriptors and semaphores come back
// to what they were (leaks of the semaphores show in the sanitized build).
TEST_F(Playback, ThousandsOfPlaysLeaveNothingBehind)
{
    connect_tx(2);
    put("/mnt/nand1/msg/1_4.sys", voice(1600));
    sim.set_playout_depth(1u << 20);   // every frame answered at once
    // One play first: what the first play opens for good is no leak.
    order(moh_play_start, 2, {0, 0, 4, 1});
    order(play_stop, 2, {0, 0, 4, 1});
    reap();
    // The first play's end event is thrown away, or the total below would be 2001.
    sent();
    const int threads0 = threads(), fds0 = open_fds();
    size_t ends = 0;
    auto drain_events = [&] {
        // sent() hands out each event once, so the counts of successive calls add up.
        for (auto &e : sent()) ends += e.code == 0xA4;
    };
    for (int i = 0; i < 1000; i++) {
        order(moh_play_start, 2, {0, 0, 4, 1});
        order(play_stop, 2, {0, 0, 4, 1});
        // Reaping only every sixteenth time lets ended threads pile up, so new plays start while
        // older threads still wait to be reaped.
        if (i % 16 == 0) {
            check_fcdTxRx_reset();
            drain_events();
        }
    }
    for (int i = 0; i < 1000; i++) {
        order(moh_play_start, 2, {0, 0, 4, 1});
        if (i % 16 == 0) {
            check_fcdTxRx_reset();
            drain_events();
        }
    }
    // In the second loop each play is ended by the next one, so the last needs this stop to make
    // the count 1000 + 1000.
    order(play_stop, 2, {0, 0, 4, 1});
    reap();
    drain_events();
    EXPECT_EQ(ends, 2000u);
    EXPECT_TRUE(playback_idle(2));
    EXPECT_EQ(chan_rec(2).thread_exists, 0);
    EXPECT_EQ(chan_rec(2).data_req_sem, nullptr);
    EXPECT_EQ(play_sync(2).drain_sem, nullptr);
    EXPECT_EQ(chan_rec(2).fd, -1);
    EXPECT_EQ(threads(), threads0);
    EXPECT_EQ(open_fds(), fds0);
}
