// Channel states and existence checks: the channel-state order's answers and
// its forced releases against the in-process DSP, the existence order's
// answer byte, the station-range deletion and the prompt-list check.
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "board/paths.h"
#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/tracker.h"
#include "channel/mailq.h"
#include "channel/playback.h"
#include "channel/record.h"
#include "channel/voicepath.h"
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "tests/unit/channel/dsp_link.h"
#include "tests/unit/dsp_sim_env.h"

using namespace std::chrono;

namespace {

class States : public ChanDspLink {
protected:
    void SetUp() override
    {
        ChanDspLink::SetUp();
        // mkdir makes one level at a time, so parents stand before children.
        for (const char *d : {"/mnt", "/mnt/nand1", "/mnt/nand1/msg", "/mnt/nand1/msg/5", "/mnt/nand1/ppt",
                              "/mnt/nand1/ppt/2", "/mnt/nand2", "/tmp"})
            mkdir((root + d).c_str(), 0755);
        // Free kilobytes for each volume, both far above the 16,384 KB reserve, so no order here
        // is refused for space.
        std::ofstream(root + "/var/bench/freekb") << "/mnt/nand1/msg 50000\n/mnt/nand2 50000\n";
    }
    void TearDown() override
    {
        // Plays are halted and their threads reaped before the base takes its part down, since a
        // playback thread may still be using it.
        for (u8 ch = 0; ch < 8; ch++) play_halt(ch, false, 0, 0);
        reap();
        ChanDspLink::TearDown();
    }
    void connect(u8 ch)
    {
        std::vector<u8> o = {26, 2, 1, 2, 2, 4, 10, 10, 10, 50, 23, 2, 0x9C, 0x40, 27, 1, 0, 82, 4, 1, 2, 3, 4, 44, 1, 1};
        connect_voice(ch, o.data(), (u16)o.size());
        ASSERT_EQ(chan_conn_id(ch), ch);
    }
    void put(const std::string &p, const std::string &bytes = "x")
    {
        std::ofstream(root + p, std::ios::binary) << bytes;
    }
    void order(void (*h)(u8, u8 *), u8 ch, std::vector<u8> body)
    {
        // A code byte of 0 and the body length, high byte first, go in front of the body. The
        // buffer lives until the handler returns.
        std::vector<u8> o = {0, (u8)(body.size() >> 8), (u8)body.size()};
        o.insert(o.end(), body.begin(), body.end());
        h(ch, o.data());
    }
    void reap()
    {
        // Waits up to 300 rounds of 10 ms, 3 seconds. It returns the same way when the time runs
        // out, so a test that needs the thread gone has to check thread_exists itself.
        for (int i = 0; i < 300; i++) {
            check_fcdTxRx_reset();
            bool idle = true;
            for (u8 ch = 0; ch < 8; ch++) idle = idle && playback_idle(ch) && chan_rec(ch).thread_exists == 0;
            if (idle) return;
            std::this_thread::sleep_for(milliseconds(10));
        }
    }
    // Board paths of the files this process holds open.
    std::vector<std::string> open_files()
    {
        std::vector<std::string> out;
        if (DIR *d = opendir("/proc/self/fd")) {
            while (dirent *e = readdir(d)) {
                char target[512];
                // readlinkat writes no closing zero, so one byte is kept free for it. The entries
                // for the directory itself and its parent are no links and drop out with n below
                // 1.
                const ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
                if (n <= 0) continue;
                target[n] = 0;
                if (std::strncmp(target, root.c_str(), root.size()) == 0) out.push_back(target + root.size());
            }
            closedir(d);
        }
        return out;
    }
};

std::string voice(u32 n, u32 seed = 0)
{
    std::string s(n, '\0');
    // 13 is odd, so the bytes run through all 256 values before they repeat, and neighbouring
    // bytes differ. A seed shifts the run, which tells two files apart.
    for (u32 i = 0; i < n; i++) s[i] = (char)((i + seed) * 13 + 5);
    return s;
}

std::string wav(const std::string &data)
{
    auto le32 = [](u32 v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    // Format 7 is mu-law, with one channel, 8,000 samples and 8,000 bytes a second, so 160 bytes
    // last 20 ms. The outer size is the data plus the 36 header bytes after it. The strings with
    // zeros inside need their length of 4 given, or they would end at the first zero.
    return "RIFF" + le32(36 + (u32)data.size()) + "WAVEfmt " + le32(16) + std::string("\x07\0\x01\0", 4) +
           le32(8000) + le32(8000) + std::string("\x01\0\x08\0", 4) + "data" + le32((u32)data.size()) + data;
}

} // namespace

TEST_F(States, AnswerBytes)
{
    // An idle channel answers 1, a busy one echoes the request byte, a channel past the count
    // answers 0. In the first row channel 3 records and was sent 2, channel 6 plays and was sent
    // 7: they answer 2 and 7.
    struct Case {
        const char *what;
        std::vector<u8> req;
        u8 busy[8];
        std::vector<u8> want;
    } cases[] = {
        {"busy channels echo their request, idle ones answer 1",
         {1, 1, 2, 2, 2, 2, 7, 2},
         {0, 0, 0, CH_RECORDING, 0, 0, CH_PLAYING, 0},
         {1, 1, 1, 2, 1, 1, 7, 1}},
        {"channels beyond the count answer 0", {2, 1, 2}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0}},
        {"only the first 8 of 12 bytes are read",
         {2, 2, 2, 2, 2, 2, 2, 5, 1, 1, 1, 1},
         {0, 0, 0, 0, 0, 0, 0, CH_RECORDING},
         {1, 1, 1, 1, 1, 1, 1, 5}},
        {"an empty order answers 8 zeros", {}, {CH_PLAYING, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case &t : cases) {
        for (u8 ch = 0; ch < 8; ch++) {
            init_channel(ch);
            chan_rec(ch).state = t.busy[ch];
        }
        std::vector<u8> req = t.req;
        req.push_back(0xEE);   // a byte past the count is never taken
        // The count leaves the extra byte out. In the row of three bytes channel 3 would answer 1
        // instead of 0 if it were read.
        process_channel_state((u16)t.req.size(), req.data());
        const auto ev = sent();
        ASSERT_EQ(ev.size(), 1u) << t.what;
        EXPECT_EQ(ev[0].code, 0x02) << t.what;
        EXPECT_EQ(ev[0].callid, callid_state().call_id[0]) << t.what;
        EXPECT_EQ(ev[0].data, t.want) << t.what;
    }
}

TEST_F(States, ReleaseEndsPlaysAndRecordingsWithoutTheirEvents)
{
    dsp();
    for (u8 ch : {0, 3, 6}) connect(ch);
    // 10 seconds of voice, so that neither play ends by itself before the release.
    put("/mnt/nand1/msg/1_40.sys", voice(80000));
    put("/mnt/nand1/msg/1_41.sys", voice(80000, 9));
    // 107 frames are 17,120 bytes: one block of 16,000 goes to the file while recording, and 1,120
    // stay buffered for the release to write.
    const std::string heard = voice(107 * 160, 3);   // whole frames
    put("/tmp/in.wav", wav(heard));
    sim.set_channel_source(msp(3), simdsp::Source::Wav, 0, root + "/tmp/in.wav", false);
    order(play_start, 0, {0, 0, 40, 1});
    order(record_start, 3, {1, 0, 9});
    order(play_start, 6, {0, 0, 41, 1});
    ASSERT_EQ(chan_rec(0).state, CH_PLAYING);
    ASSERT_EQ(chan_rec(3).state, CH_RECORDING);
    ASSERT_EQ(chan_rec(6).state, CH_PLAYING);
    // The whole source is streamed and answered: one block on the file,
    // the rest in the channel's buffer.
    const u32 frames = 107;
    // Waiting for the answers as well as the frames makes the byte count exact; at 20 ms a frame
    // the source lasts a little over 2 seconds.
    ASSERT_TRUE(dsp_sim_env::poll_until(
        [&] {
            const auto t = sim.stream_times(msp(3));
            return t.sent.size() >= frames && t.answered.size() >= t.sent.size();
        },
        8000));
    ASSERT_EQ(file("/mnt/nand1/msg/9.usr").size(), 132u + 16000u);
    sent();
    sim.clear_log();

    // 1 asks for a busy channel to be released, 2 lets it go on: channels 0 and 3 end, channel 6
    // keeps playing. The idle channels answer 1 whichever of the two they were sent.
    std::vector<u8> req = {1, 2, 2, 1, 1, 1, 2, 2};
    const auto t0 = steady_clock::now();
    process_channel_state(8, req.data());
    const auto took = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    auto ev = sent();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].code, 0x02);
    EXPECT_EQ(ev[0].data, (std::vector<u8>{1, 1, 1, 1, 1, 1, 2, 1}));
    EXPECT_LT(took, 2000);

    // The releases end beside the order; the playback thread then has
    // left and the reaper takes it.
    for (u8 ch : {0, 3}) channel_settle(ch);
    EXPECT_TRUE(playback_idle(0));
    reap();
    EXPECT_EQ(chan_rec(0).thread_exists, 0);
    for (u8 ch : {0, 3}) {
        EXPECT_EQ(chan_rec(ch).state, CH_IDLE);
        EXPECT_EQ(chan_rec(ch).fd, -1);
        EXPECT_EQ(chan_rec(ch).play_flag, 0);
        EXPECT_EQ(chan_rec(ch).record_flag, 0);
    }
    EXPECT_EQ(chan_rec(6).state, CH_PLAYING);
    EXPECT_EQ(chan_rec(6).play_flag, 1);
    // Every byte streamed before the release is on the file, closed.
    const std::string rec = file("/mnt/nand1/msg/9.usr");
    ASSERT_EQ(rec.size(), 132u + heard.size());
    EXPECT_TRUE(rec.substr(132) == heard);
    // Channel 6 still has its file open, so the two ended files are looked for by name rather than
    // an empty list.
    for (const std::string &f : open_files()) {
        EXPECT_NE(f, "/mnt/nand1/msg/9.usr");
        EXPECT_NE(f, "/mnt/nand1/msg/1_40.sys");
    }
    // Both DSP channels went to VoP (0x9400 with mode 0) and idle (0x8000).
    for (u8 ch : {0, 3}) {
        bool vop = false, idle = false;
        for (const auto &c : sim.log()) {
            if (c.chnl != msp(ch)) continue;
            if (c.fc == 0x9400 && (c.word(8) & 0xFF) == 0) vop = true;
            // Idle counts only once VoP has been seen, which checks the order of the two commands.
            if (c.fc == 0x8000 && vop && c.word(8) == 0) idle = true;
        }
        EXPECT_TRUE(vop && idle) << "channel " << int(ch) << ": " << fcs(sim.log());
    }
    // No end-of-play or end-of-record report follows.
    std::this_thread::sleep_for(milliseconds(300));
    for (const SentEvent &e : sent()) {
        EXPECT_NE(e.code, 0xA4) << "164 on call id " << std::hex << e.callid;
        EXPECT_NE(e.code, 0xA2) << "162 on call id " << std::hex << e.callid;
    }
}

TEST_F(States, ReleaseEndsTheCurrentPlayAfterOneThatEndedByItself)
{
    dsp();
    connect(2);
    // 320 bytes are two frames, so this play ends by itself after about 40 ms and sends its 0xA4.
    put("/mnt/nand1/msg/1_3.sys", voice(320));
    put("/mnt/nand1/msg/1_40.sys", voice(80000));
    order(play_start, 2, {0, 0, 3, 1});
    ASSERT_TRUE(dsp_sim_env::poll_until([&] {
        for (const SentEvent &e : sent())
            if (e.code == 0xA4) return true;
        return false;
    }, 5000));
    // The finished play's thread is taken first; the release has to end the second play and not be
    // misled by the state of the first.
    reap();
    order(play_start, 2, {0, 0, 40, 1});
    std::this_thread::sleep_for(milliseconds(100));
    std::vector<u8> req = {2, 2, 1};
    process_channel_state(3, req.data());
    channel_settle(2);
    EXPECT_TRUE(playback_idle(2));
    EXPECT_EQ(chan_rec(2).state, CH_IDLE);
    EXPECT_EQ(chan_rec(2).fd, -1);
}

TEST_F(States, ExistenceAnswers)
{
    put("/mnt/nand2/4_8.sys");
    put("/mnt/nand1/msg/3_7.sys");
    put("/mnt/nand2/13.usr");
    put("/mnt/nand1/msg/5/77.ppt");
    put("/mnt/nand1/ppt/2/25.ppt");
    // The low bit says whether the file was found; the high half repeats the low four bits of the
    // type. Type 17 is 0x11 and gives 0x10 or 0x11, as type 1 does; type 9 gives 0x90.
    struct Case {
        std::vector<u8> body;
        u8 want;
    } cases[] = {
        {{0, 0, 8, 4}, 0x01},     // greeting on the second volume only
        {{0, 0, 7, 3}, 0x01},     // greeting on the first
        {{0, 0, 8, 3}, 0x00},     // greeting missing
        {{1, 0, 12}, 0x10},       // user message missing
        {{1, 0, 13}, 0x11},       // user message on the second volume
        {{17, 0, 77, 5}, 0x11},   // prompt of set 5 under msg/
        {{17, 0, 25, 2}, 0x11},   // prompt of set 2 under ppt/
        {{17, 0, 25, 5}, 0x10},   // prompt missing in that set
        {{17, 0, 77, 9}, 0x10},   // no such set
        {{9, 0, 8, 4}, 0x90},     // no such type
    };
    for (const Case &t : cases) {
        order(check_message_exist, 4, t.body);
        const auto ev = sent();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].code, 0x22);
        EXPECT_EQ(ev[0].callid, callid_state().call_id[4]);
        EXPECT_EQ(ev[0].data, std::vector<u8>{t.want}) << "type " << int(t.body[0]) << " number " << int(t.body[2]);
    }
    EXPECT_TRUE(open_files().empty());
    EXPECT_EQ(check_preamble_msg("/mnt/nand2/13.usr"), 1);
    EXPECT_EQ(check_preamble_msg("/mnt/nand2/14.pre"), 0);
}

TEST_F(States, PromptListCheck)
{
    put("/mnt/nand1/ppt/2/1.ppt");
    put("/mnt/nand1/ppt/2/3.ppt");
    put("/mnt/nand1/msg/5/2.ppt");
    const u16 list[] = {1, 2, 3};
    // Set 2 lacks prompt 2 and set 5 lacks 1 and 3, so one missing entry is enough for 0.
    orz_set_prompt_list(1, list, 3);
    EXPECT_EQ(check_all_ppt_exist(1, 2), 0);   // the second is missing
    EXPECT_EQ(check_all_ppt_exist(1, 5), 0);
    orz_set_prompt_list(1, list + 1, 1);
    EXPECT_EQ(check_all_ppt_exist(1, 5), 1);
    // An empty list has nothing missing and passes.
    orz_set_prompt_list(1, list, 0);
    EXPECT_EQ(check_all_ppt_exist(1, 2), 1);
    EXPECT_TRUE(open_files().empty());
}

namespace {
struct Queued {
    u8 ch;
    u16 first, last;
    u8 type;
};
// Outside the test because the hook is a plain function without a context argument. Cleared before
// each row.
std::vector<Queued> g_queued;
int queue_deletion(u8 ch, u16 first, u16 last, u8 type)
{
    g_queued.push_back({ch, first, last, type});
    return 0;
}
} // namespace

TEST_F(States, StationDeletionQueuesOneOrder)
{
    ChannelMailHooks h{};
    h.delete_operation_maint = queue_deletion;
    bind_channel_mail(h);
    // Elements 21 and 22 hold the first and last station, high byte first: 0x012C = 300 and 0x0136
    // = 310. An order is queued only when both are there, have at least two bytes and are not 0.
    // Identifier 0x85 stands alone with no length, and the third byte of a longer value is left
    // out.
    struct Case {
        std::vector<u8> ies;
        bool queued;
    } cases[] = {
        {{21, 2, 0x01, 0x2C, 22, 2, 0x01, 0x36}, true},             // 300 to 310
        {{22, 2, 0x01, 0x36, 0x85, 21, 3, 0x01, 0x2C, 9}, true},    // any order, longer values, a one-byte IE
        {{21, 2, 0x01, 0x2C, 22, 2, 0, 0}, false},                  // last station 0
        {{21, 2, 0, 0, 22, 2, 0x01, 0x36}, false},                  // first station 0
        {{21, 2, 0x01, 0x2C}, false},                               // no last station
        {{21, 2, 0x01, 0x2C, 22, 1, 0x36}, false},                  // a value too short
        {{}, false},
    };
    for (const Case &t : cases) {
        g_queued.clear();
        std::vector<u8> o = {0xB1, (u8)(t.ies.size() >> 8), (u8)t.ies.size()};
        o.insert(o.end(), t.ies.begin(), t.ies.end());
        del_msg_of_station(6, o.data());
        if (!t.queued) {
            EXPECT_TRUE(g_queued.empty());
            continue;
        }
        ASSERT_EQ(g_queued.size(), 1u);
        EXPECT_EQ(g_queued[0].ch, 6);
        EXPECT_EQ(g_queued[0].first, 300);
        EXPECT_EQ(g_queued[0].last, 310);
        EXPECT_EQ(g_queued[0].type, 0);
    }
    EXPECT_TRUE(sent().empty());
    bind_channel_mail({});
}

// A stop order tells the channel to end and returns: the playback thread
// sends the silence and the 164, a recording ends on its own thread. An
// order for a channel whose end runs waits for that channel alone.
TEST_F(States, StopsEndBesideTheCallerAndAnOrderWaitsForItsChannelAlone)
{
    dsp();
    for (u8 ch : {0, 1, 3}) connect(ch);
    put("/mnt/nand1/msg/1_40.sys", voice(80000));
    put("/mnt/nand1/msg/1_41.sys", voice(80000, 9));
    order(play_start, 0, {0, 0, 40, 1});
    order(play_start, 1, {0, 0, 41, 1});
    order(record_start, 3, {1, 0, 9});
    ASSERT_EQ(chan_rec(3).state, CH_RECORDING);
    ASSERT_TRUE(dsp_sim_env::poll_until([&] { return chan_rec(0).frame_cnt > 3 && chan_rec(1).frame_cnt > 3; }, 3000));
    sent();

    // No answer to a frame comes: the silence of the stops cannot go out.
    sim.withhold_acks(true);
    order(play_stop, 0, {0, 0, 40, 1});
    order(play_stop, 1, {0, 0, 41, 1});
    // The recording's end needs this lock. The mutex is recursive, so an end run on the test's own
    // thread would pass straight through; that the channel is still ending below shows that it
    // runs on another thread.
    std::unique_lock<std::recursive_mutex> hold(record_stop_lock(3));
    order(record_stop, 3, {});
    for (u8 ch : {0, 1, 3}) EXPECT_TRUE(channel_ending(ch)) << "channel " << int(ch);
    for (const SentEvent &e : sent()) {
        EXPECT_NE(e.code, 0xA4);
        EXPECT_NE(e.code, 0xA2);
    }

    // Channel 0's order waits for channel 0's end, not for channel 3's.
    sim.withhold_acks(false);
    channel_settle(0);
    EXPECT_FALSE(channel_ending(0));
    EXPECT_EQ(chan_rec(0).state, CH_IDLE);
    EXPECT_TRUE(channel_ending(3));
    EXPECT_EQ(chan_rec(3).state, CH_RECORDING);
    // Released before channel 3 is waited for, or the wait could not finish.
    hold.unlock();
    for (u8 ch : {1, 3}) channel_settle(ch);
    std::vector<SentEvent> ends;
    for (SentEvent &e : sent())
        if (e.code == 0xA4 || e.code == 0xA2) ends.push_back(e);
    ASSERT_EQ(ends.size(), 3u);
    // One bit for each channel. Three events and a result of 7 mean one end for each, in whatever
    // order they came.
    int seen = 0;
    for (const SentEvent &e : ends) {
        if (e.callid == callid_state().call_id[0]) {
            EXPECT_EQ(e.code, 0xA4);
            EXPECT_EQ(e.data, (std::vector<u8>{0, 0, 40}));
            seen |= 1;
        } else if (e.callid == callid_state().call_id[1]) {
            EXPECT_EQ(e.code, 0xA4);
            EXPECT_EQ(e.data, (std::vector<u8>{0, 0, 41}));
            seen |= 2;
        } else if (e.callid == callid_state().call_id[3]) {
            EXPECT_EQ(e.code, 0xA2);
            EXPECT_EQ(e.data, (std::vector<u8>{1, 0, 9}));
            seen |= 4;
        }
    }
    EXPECT_EQ(seen, 7);
    // Each play's silence went out before its end: ten frames of 0xFF.
    for (u8 ch : {0, 1}) {
        int silent = 0;
        // Word 20 is the first voice word. Neighbouring bytes of voice() differ by 13, so two
        // bytes of 0xFF come from silence and not from the file.
        for (const auto &c : sim.log())
            if (c.chnl == msp(ch) && c.fc == 0x9403 && c.len > 20 && c.word(20) == 0xFFFF) silent++;
        EXPECT_GE(silent, 10) << "channel " << int(ch);
        EXPECT_EQ(chan_rec(ch).state, CH_IDLE);
        EXPECT_EQ(chan_rec(ch).fd, -1);
    }
    EXPECT_EQ(chan_rec(3).fd, -1);
}
