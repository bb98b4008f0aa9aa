// Loopback, tones and caller ID on connections' channels, against the
// in-process DSP.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/unit/dsp/periph_env.h"

using simdsp::Cmd;

namespace {

// A command reduced to what the tests compare. The equality operator lets whole lists be checked
// at once, so an extra, missing or reordered command fails too.
struct Sent {
    u16 chnl;
    u16 fc;
    std::vector<u16> params;   // p1 on
    bool operator==(const Sent &o) const { return chnl == o.chnl && fc == o.fc && params == o.params; }
};

// Lets a failed comparison print readable commands. Only the function code is in hex; the stream
// is set back to decimal for the parameters.
std::ostream &operator<<(std::ostream &os, const Sent &s)
{
    os << "{ch " << s.chnl << " fc " << std::hex << s.fc << std::dec << ":";
    for (u16 w : s.params) os << " " << w;
    return os << "}";
}

// The commands as (channel, function code, parameter words from p1 on,
// as many as the command's length holds).
std::vector<Sent> view(const std::vector<Cmd> &cmds)
{
    std::vector<Sent> out;
    for (const Cmd &c : cmds) {
        Sent s{c.chnl, c.fc, {}};
        // The length includes an 8-byte head, and an odd last byte counts as a whole word: 40
        // gives 16 parameters, 19 gives 6, and 8 gives none. words[0] comes before p1 and is
        // skipped; the second loop condition keeps a length larger than the words received from
        // reading past them.
        const u32 n = c.len > 8 ? (c.len - 8 + 1) / 2 : 0;
        for (u32 i = 0; i < n && 1 + i < c.words.size(); i++) s.params.push_back(c.words[1 + i]);
        out.push_back(s);
    }
    return out;
}

} // namespace

// The third argument of add_conn, 33 or 44, differs from the channel and connection numbers so
// that the table can tell which of them a command carries.
TEST_F(Periph, LoopbackTypesSendTheirCommandsOnTheChannelsNamed)
{
    SChnl *a = add_conn(3, 103, 33);
    SChnl *b = add_conn(4, 104, 44);
    ASSERT_TRUE(a && b);
    struct Case {
        u8 type;
        std::vector<Sent> want;
    } cases[] = {
        {5, {{3, 0x8012, {5, 4}}, {4, 0x8012, {5, 3}}}},
        {6, {{3, 0x8012, {6, 4}}, {4, 0x8012, {6, 3}}}},
        {3, {{3, 0x8012, {3}}}},
        {8, {{3, 0x8012, {0}}}},
        {9, {{3, 0x8012, {0}}, {4, 0x8012, {0}}}},
        {7, {{3, 0x9201, {}}, {4, 0x9201, {}}, {3, 0x9200, {44}}}},
        {11, {{3, 0x8000, {0}}, {4, 0x8000, {0}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.type);
        if (c.type == 7) {
            for (SChnl *x : {a, b}) ((SVoipParams *)x->pvChnlParams)->stVopena.uVoiceOperation = 1;
        }
        sim.clear_log();
        EXPECT_EQ(VDL_Loopback(103, 104, c.type, nullptr), 0);
        EXPECT_EQ(view(sent()), c.want);
    }
    // Type 11 leaves both voice paths closed in the stored parameters.
    EXPECT_EQ(((SVoipParams *)a->pvChnlParams)->stVopena.uVoiceOperation, 0u);
    EXPECT_EQ(((SVoipParams *)b->pvChnlParams)->stVopena.uVoiceOperation, 0u);
}

TEST_F(Periph, LoopbackRefusalsAndFailures)
{
    SChnl *a = add_conn(3, 103);
    SChnl *b = add_conn(4, 104);
    ((SVoipParams *)a->pvChnlParams)->stVopena.uVoiceOperation = 1;
    SVoipParams *vb = (SVoipParams *)b->pvChnlParams;
    vb->stVopena.uVoiceOperation = 1;
    // Type 7 is refused for payload type 18 on the second connection, and also for type 8 with
    // option byte 7 changed. Both are found before the first command, as the empty log below
    // shows.
    vb->stVopena.uRtpHeaderPT = 18;
    EXPECT_EQ(VDL_Loopback(103, 104, 7, nullptr), -68014);
    vb->stVopena.uRtpHeaderPT = 8;
    vb->aucVceOpt[7] = 0;   // the other companding law
    EXPECT_EQ(VDL_Loopback(103, 104, 7, nullptr), -68014);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(VDL_Loopback(103, 999, 5, nullptr), -68002);
    EXPECT_EQ(VDL_Loopback(999, 104, 3, nullptr), -68002);
    // A single-connection type does not look at the second id.
    EXPECT_EQ(VDL_Loopback(103, 999, 3, nullptr), 0);
    // A channel type of 7 on the partner rules out even the plain type 5 loopback. The 2 is put
    // back for the calls that follow.
    b->usChnlType = 7;
    EXPECT_EQ(VDL_Loopback(103, 104, 5, nullptr), -68014);
    b->usChnlType = 2;
    // The partner's refusal is the loopback's result, and both queues are
    // free again after it.
    sim.set_status(0x8012, 5);
    EXPECT_EQ(VDL_Loopback(103, 104, 5, nullptr), -5);
    sim.set_status(0x8012, 0);
    EXPECT_EQ(VDL_Loopback(104, 103, 5, nullptr), 0);
    EXPECT_TRUE(UT_IsListEmpty(a->pstReqList) && UT_IsListEmpty(b->pstReqList));
}

TEST_F(Periph, TonesComeFromTheCountryTable)
{
    add_conn(3, 103);
    ASSERT_EQ(VDL_StartTone(103, 1, 1, 0, nullptr), 0);
    // Country 0, tone 1: 480 and 620 Hz at level 232, 500 ms on and off;
    // mode = direction, byte 14 = 255.
    std::vector<Sent> want{{3, 0x8009, {0xFF01, 0, 0, 0, 0, 0, 0, 0, 480, 232, 620, 232, 500, 500, 0, 0}}};
    EXPECT_EQ(view(sent()), want);
    ASSERT_EQ(sent()[0].len, 40);
    sim.clear_log();
    ASSERT_EQ(VDL_StartTone(103, 0, 3, 0, nullptr), 0);
    // The length grows by 16 bytes for each group of the tone: 24 + 16 = 40 for the tone above, 24
    // + 48 = 72 for this one.
    EXPECT_EQ(sent()[0].len, 24 + 3 * 16);
    EXPECT_EQ(VDL_StopTone(103, 0xBEEF, nullptr), 0);
    EXPECT_EQ(view(sent(0x8014)), (std::vector<Sent>{{3, 0x8014, {0xBEEF}}}));

    sim.clear_log();
    // One call each for a tone, a direction and a country out of range. Tone 82 is the first one
    // refused; 81 is still accepted further down, where only the DSP's status makes it fail.
    EXPECT_EQ(VDL_StartTone(103, 0, 82, 0, nullptr), -68004);
    EXPECT_EQ(VDL_StartTone(103, 2, 1, 0, nullptr), -68004);
    EXPECT_EQ(VDL_StartTone(103, 0, 1, 2, nullptr), -68004);
    EXPECT_EQ(VDL_StartTone(999, 0, 1, 0, nullptr), -68002);
    EXPECT_EQ(VDL_StopTone(999, 0, nullptr), -68002);
    // An entry beyond the builder's limits ends the request at launch.
    u8 *entry = DMGR_GetCountryDefaults(1) + 20 * TONE_ENTRY_SIZE;
    u8 keep[TONE_ENTRY_SIZE];
    std::memcpy(keep, entry, sizeof keep);
    entry[15] = 1;
    msp_put16(entry + 16, 4001);
    EXPECT_EQ(VDL_StartTone(103, 0, 20, 1, nullptr), -68004);
    std::memcpy(entry, keep, sizeof keep);
    // Covers all refusals since the log was cleared, and has to come before the next call, which
    // does send its command.
    EXPECT_TRUE(sent().empty());
    sim.set_status(0x8009, 5);
    EXPECT_EQ(VDL_StartTone(103, 0, 81, 0, nullptr), -5);
    DMGR_GetDevice(0)->ucDevState = DEV_CLOSED;
    EXPECT_EQ(VDL_StopTone(103, 1, nullptr), -68017);
    DMGR_GetDevice(0)->ucDevState = DEV_UP;
}

TEST_F(Periph, CallerIdReturnsOnlyAfterTheEndOfGeneration)
{
    add_conn(3, 103);
    // Keeps the simulator from reporting the end of generation by itself. The call blocks, so it
    // runs in its own thread, and result starts at 1 so that a 0 can only come from the call.
    sim.periph().set_auto_cid_done(false);
    std::atomic<bool> back{false};
    std::atomic<i32> result{1};
    std::thread t([&] {
        result = VDL_StartCallerId(103, "0123456789", 1, 0, nullptr);
        back = true;
    });
    ASSERT_TRUE(wait_sent(0x8039, 1));
    // Gives a call that returns too early the time to do so; without the pause the check on back
    // could pass by luck.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(back.load());
    sim.send_indication(3, 0x803D, {0});
    t.join();
    EXPECT_EQ(result.load(), 0);
    auto cmds = sent();
    ASSERT_EQ(cmds.size(), 2u);
    // The short set-up (no alert tone): five groups opened by their words.
    EXPECT_EQ(cmds[0].fc, 0x803A);
    EXPECT_EQ(cmds[0].len, 50);
    // Each group's first word has the group's number in the low byte and the count of bytes after
    // that word in the high byte. 0x0801 at 8 thus leads to 8 + 2 + 8 = 18, 0x0602 to 26, 0x0A03
    // to 38 and 0x0A04 to 50, the command's length.
    EXPECT_EQ(cmds[0].word(8), 0x0801);
    EXPECT_EQ(cmds[0].word(18), 0x0602);
    EXPECT_EQ(cmds[0].word(26), 0x0A03);
    EXPECT_EQ(cmds[0].word(38), 0x0A04);
    // Kind 1: the second byte and the message, low byte first.
    EXPECT_EQ(cmds[1].fc, 0x8039);
    EXPECT_EQ(cmds[1].len, 8 + 1 + 10);
    EXPECT_EQ(cmds[1].word(8), (u16)('0' << 8 | 0));
    EXPECT_EQ(cmds[1].word(10), (u16)('2' << 8 | '1'));
    // The zero byte at 8 shifts the digits to offsets 9 to 18, so the last one stands alone in its
    // word with a zero high byte. The length, 19, does not count that padding.
    EXPECT_EQ(cmds[1].word(18), (u16)('9' & 0xFF));
}

TEST_F(Periph, CallerIdKindsAlertToneAndErrors)
{
    add_conn(3, 103);
    // Kind 0 uses 0x803B and has no extra leading byte, so the two digits alone make 8 + 2 = 10
    // bytes.
    ASSERT_EQ(VDL_StartCallerId(103, "42", 0, 0, nullptr), 0);
    auto gen = sent(0x803B);
    ASSERT_EQ(gen.size(), 1u);
    EXPECT_EQ(gen[0].len, 10);
    EXPECT_EQ(gen[0].word(8), (u16)('2' << 8 | '4'));

    // A country whose block asks for the alert tone sends tone entry 25.
    u8 *rec = DMGR_GetCountryDefaults(1);
    // A country's record holds its NUM_TONES tone entries first and this block after them. Byte
    // 298 switches the alert tone on and is cleared again after the call, since the record is
    // shared.
    u8 *block = rec + NUM_TONES * TONE_ENTRY_SIZE;
    block[298] = 1;
    u8 *tone = rec + 25 * TONE_ENTRY_SIZE;
    std::memset(tone, 0, TONE_ENTRY_SIZE);
    tone[0] = 1;
    tone[12] = 2;
    tone[14] = 0x33;
    msp_put16(tone + 16, 2130);
    block[299] = 0x5A;
    sim.clear_log();
    EXPECT_EQ(VDL_StartCallerId(103, "7", 1, 1, nullptr), 0);
    auto setup = sent(0x803A);
    block[298] = 0;
    ASSERT_EQ(setup.size(), 1u);
    // The alert tone adds one group to the short set-up: 0x2205 at 50 announces 34 more bytes, so
    // 50 + 2 + 34 = 86. Its flag word is built from tone bytes 0, 12 and 14, here 0x3305, and its
    // last word, at 84, comes from block byte 299.
    EXPECT_EQ(setup[0].len, 86);
    EXPECT_EQ(setup[0].word(50), 0x2205);
    EXPECT_EQ(setup[0].word(52), (u16)(1 | 2 << 1 | 0x33 << 8));
    EXPECT_EQ(setup[0].word(68), 2130);
    EXPECT_EQ(setup[0].word(84), 0x5A);

    sim.clear_log();
    EXPECT_EQ(VDL_StartCallerId(103, "", 1, 0, nullptr), -68004);
    EXPECT_EQ(VDL_StartCallerId(103, nullptr, 1, 0, nullptr), -68004);
    EXPECT_EQ(VDL_StartCallerId(103, "1", 2, 0, nullptr), -68004);
    EXPECT_EQ(VDL_StartCallerId(103, "1", 1, 5, nullptr), -68004);
    EXPECT_EQ(VDL_StartCallerId(999, "1", 1, 0, nullptr), -68002);
    // A message the length byte cannot carry with its header is refused.
    EXPECT_EQ(VDL_StartCallerId(103, std::string(250, 'x').c_str(), 1, 0, nullptr), -68004);
    EXPECT_TRUE(sent(0x8039).empty());
    EXPECT_EQ(VDL_StopCallerId(103, nullptr), 0);
    EXPECT_EQ(view(sent(0x803C)), (std::vector<Sent>{{3, 0x803C, {}}}));
}

TEST_F(Periph, CallerIdDetectionModes)
{
    add_conn(3, 103);
    // Detection is refused with -68029 until the device's ucSpuState is set, which the test does
    // by hand.
    EXPECT_EQ(VDL_EnableCIDDetection(103, 0, 1, nullptr), -68029);
    DMGR_GetDevice(0)->ucSpuState = 1;
    struct Case {
        u8 mode;
        std::vector<std::pair<u16, u16>> want;   // function code, p1
    } cases[] = {
        {1, {{0x80B1, 3}, {0x80AE, 0x0201}}},
        {0, {{0x80B1, 1}, {0x80AE, 0x0201}}},
        {2, {{0x80B1, 1}, {0x80B1, 3}, {0x80AE, 0x0201}}},
        {7, {{0x80B1, 1}, {0x80B1, 3}, {0x80AE, 0x0201}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.mode);
        sim.clear_log();
        EXPECT_EQ(VDL_EnableCIDDetection(103, 0, c.mode, nullptr), 0);
        std::vector<std::pair<u16, u16>> got;
        for (const Cmd &k : sent()) got.push_back({k.fc, k.word(8)});
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(sent(0x80AE)[0].len, 42);
    }
    EXPECT_EQ(VDL_EnableCIDDetection(103, 3, 1, nullptr), -68004);
    sim.set_status(0x80AE, 9);
    EXPECT_EQ(VDL_EnableCIDDetection(103, 0, 1, nullptr), -9);
}

TEST_F(Periph, DetectedCallerIdReachesTheChannelsCallback)
{
    add_conn(3, 103);
    DMGR_GetDevice(0)->ucSpuState = 1;
    ASSERT_EQ(VDL_RegisterEventCallback(103, 0, record_event), 0);
    // The simulator reports nothing while detection is off on the channel, so the same call
    // succeeds only after the enabling below.
    EXPECT_FALSE(sim.periph().detect_caller_id(3, "5551234"));
    ASSERT_EQ(VDL_EnableCIDDetection(103, 0, 1, nullptr), 0);
    ASSERT_TRUE(sim.periph().detect_caller_id(3, "5551234"));
    ASSERT_TRUE(g_events.wait(11, 3000));
    std::lock_guard<std::mutex> g(g_events.mu);
    // The record starts with the connection number in 4 bytes, then the message length in 2 bytes,
    // low byte first, then the message.
    const auto &rec = g_events.seen[0].second;
    u32 conn;
    std::memcpy(&conn, rec.data(), 4);
    EXPECT_EQ(conn, 103u);
    EXPECT_EQ(rec[4] | rec[5] << 8, 7);   // the message's length
    EXPECT_EQ(rec[6], '5');               // byte 11: the message's second byte
}

TEST_F(Periph, ALoopbackWaitsForItsPartnersRunningRequest)
{
    add_conn(3, 103);
    add_conn(4, 104);
    sim.periph().set_auto_cid_done(false);
    SVdlRequest cid{1, record_done};
    ASSERT_EQ(VDL_StartCallerId(104, "1", 1, 0, &cid), -68012);
    // Makes sure that the caller ID request is running on connection 104, and so holds its queue,
    // before the loopback is started.
    ASSERT_TRUE(wait_sent(0x8039, 1));
    SVdlRequest lb{2, record_done};
    ASSERT_EQ(VDL_Loopback(103, 104, 5, &lb), -68012);
    ASSERT_TRUE(wait_sent(0x8012, 1));
    // The first channel's command may go out at once; the pause gives the partner's command time
    // to appear wrongly while the generation still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(sent(0x8012).size(), 1u);
    // The generation ends; then the partner's command goes out.
    sim.send_indication(4, 0x803D, {0});
    ASSERT_TRUE(g_done.wait(2, 3000));
    std::lock_guard<std::mutex> g(g_done.mu);
    // The completions must come in this order, because the loopback can end only after the request
    // it waited for. It is reported once, under its first connection, 103.
    EXPECT_EQ(g_done.seen[0], (std::pair<u32, i32>{104, 0}));
    EXPECT_EQ(g_done.seen[1], (std::pair<u32, i32>{103, 0}));
    auto lbs = sent(0x8012);
    ASSERT_EQ(lbs.size(), 2u);
    EXPECT_EQ(lbs[1].chnl, 4);
}
