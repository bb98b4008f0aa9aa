// What each channel reset sets back and what it keeps.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "channel/chanrec.h"
#include "channel/disconnect.h"
#include "channel/play_sync.h"

namespace {

// A channel in the middle of an operation of an SRTP call: every field
// holds a value its reset would change.
void busy(u8 ch)
{
    // Starts from the boot state so that leftovers of an earlier test cannot count. Where zero is
    // not the reset value, the field is set to something else than that value: reserved goes to 0
    // against 0xFF, first_trigger to 0 against -1.
    init_channel(ch);
    orz_chan_rec &c = chan_rec(ch);
    c.codec = 4;
    c.packet_interval = 30;
    c.frame_len = 240;
    c.msg_type = 1;
    c.lang = 2;
    c.msg_num = 17;
    std::strcpy(c.file_path, "/mnt/nand1/msg/17.usr");
    c.fd = 9;
    c.voice_len = 1000;
    c.tail_cut = 7;
    c.volume = 1;
    std::strcpy(c.callee_text, "1234");
    std::strcpy(c.caller_text, "4321");
    std::strcpy(c.cli_text, "0212345678");
    std::strcpy(c.preamble_path, "/mnt/nand1/msg/17.pre");
    c.skip_sec = 3;
    c.reserved[0] = 0;
    c.date[0] = 5;
    c.time[0] = 14;
    c.msg_flag = 1;
    c.callee_id = 0x1234;
    c.caller_id = 0x4321;
    c.preamble_mode = 1;
    c.moh_loop = 1;
    c.prompt_idx = 2;
    c.prompt_cnt = 3;
    c.prompt_list[0] = 9;
    c.record_flag = 1;
    c.play_flag = 1;
    c.state = CH_RECORDING;
    c.frame_cnt = 50;
    c.record_stop_pending = 1;
    c.greeting_seg_mode = 1;
    play_sync(ch).gain_idx = 30;
    c.remote_rtp_addr = 0x3200000A;
    c.remote_rtp_port = 0x409C;
    c.remote_ssrc = 0x11223344;
    c.trigger_state = 2;
    c.fill_cnt = 160;
    c.read_pos = 80;
    c.first_trigger = 0;
    c.record_led = 1;
    c.play_led = 1;
    c.pause = 1;
    c.rewind = 1;
    c.step_sec = 4;
    c.played_pos = 4000;
    play_sync(ch).end_of_play = 1;
    chan_clear_srtp(ch);
    chan_add_srtp_dir(ch, 1);
    chan_speech_frame(ch).offset = 3200;
    chan_speech_frame(ch).marker = 1;
    chan_speech_frame(ch).length = 160;
    chan_speech_frame(ch).data[0] = 0x12;
    chan_speech_frame(ch).fragment_pending = 1;
}

// One thing a reset may set back. Related members share an entry where the four resets treat them
// alike, so an entry holds its reset value only when each of its members does.
struct Field {
    const char *name;
    std::function<bool(u8)> isReset;   // holds its reset value
};

const std::vector<Field> kFields = {
    {"codec", [](u8 ch) { return chan_rec(ch).codec == 0; }},
    {"packet interval", [](u8 ch) { return chan_rec(ch).packet_interval == 0; }},
    {"frame length", [](u8 ch) { return chan_rec(ch).frame_len == 0; }},
    {"message type", [](u8 ch) { return chan_rec(ch).msg_type == 0; }},
    {"language", [](u8 ch) { return chan_rec(ch).lang == 0; }},
    {"message number", [](u8 ch) { return chan_rec(ch).msg_num == 0; }},
    {"file path", [](u8 ch) { return chan_rec(ch).file_path[0] == 0; }},
    {"descriptor", [](u8 ch) { return chan_rec(ch).fd == -1; }},
    {"voice length", [](u8 ch) { return chan_rec(ch).voice_len == 0; }},
    {"volume", [](u8 ch) { return chan_rec(ch).volume == 0; }},
    {"header texts", [](u8 ch) { return !chan_rec(ch).callee_text[0] && !chan_rec(ch).caller_text[0] && !chan_rec(ch).cli_text[0]; }},
    {"header ids", [](u8 ch) { return chan_rec(ch).callee_id == 0 && chan_rec(ch).caller_id == 0; }},
    {"preamble and reserved", [](u8 ch) {
         const orz_chan_rec &c = chan_rec(ch);
         // All 40 bytes are compared, with zeros after the word. busy() wrote a 21-character path,
         // so a reset that copied only the word and its closing zero would leave path text behind
         // and fail.
         static const char want[40] = "empty";
         return std::memcmp(c.preamble_path, want, 40) == 0 && c.reserved[0] == 0xFF && c.reserved[38] == 0xFF &&
                c.skip_sec == 0 && c.date[0] == 0 && c.time[0] == 0 && c.msg_flag == 0;
     }},
    {"record flag", [](u8 ch) { return chan_rec(ch).record_flag == 0; }},
    {"play flag", [](u8 ch) { return chan_rec(ch).play_flag == 0; }},
    {"state", [](u8 ch) { return chan_rec(ch).state == CH_IDLE; }},
    {"record stop pending", [](u8 ch) { return chan_rec(ch).record_stop_pending == 0; }},
    {"read position", [](u8 ch) { return chan_rec(ch).read_pos == 0; }},
    {"frame counter", [](u8 ch) { return chan_rec(ch).frame_cnt == 0; }},
    {"first trigger", [](u8 ch) { return chan_rec(ch).first_trigger == -1; }},
    {"remote address", [](u8 ch) { return chan_rec(ch).remote_rtp_addr == 0 && chan_rec(ch).remote_rtp_port == 0; }},
    {"remote SSRC", [](u8 ch) { return chan_rec(ch).remote_ssrc == 0; }},
    {"SRTP", [](u8 ch) { return chan_srtp_dirs(ch) == 0; }},
    {"operation", [](u8 ch) {
         const orz_chan_rec &c = chan_rec(ch);
         return c.tail_cut == 0 && c.preamble_mode == 0 && c.moh_loop == 0 && c.prompt_idx == 0 && c.prompt_cnt == 0 &&
                c.prompt_list[0] == 0 && c.greeting_seg_mode == 0 && c.trigger_state == 0 && c.fill_cnt == 0 &&
                c.pause == 0 && c.played_pos == 0;
     }},
    {"frame numbering", [](u8 ch) { return chan_speech_frame(ch).offset == 0 && chan_speech_frame(ch).data[0] == 0xFF; }},
    {"frame head", [](u8 ch) {
         // Kept apart from the numbering entry because init_channel_flags on an SRTP channel keeps
         // the numbering but sets these back.
         const SpeechFrame &f = chan_speech_frame(ch);
         return f.marker == 0 && f.length == 0 && f.fragment_pending == 0;
     }},
    {"kept by all", [](u8 ch) {
         // Turned round: true as soon as one of the six values is lost. Each reset lists this
         // entry as kept, so the test asks that it stays false. Setting any of them back in a
         // reset would fail here.
         const orz_chan_rec &c = chan_rec(ch);
         return !(play_sync(ch).gain_idx == 30 && c.record_led == 1 && c.play_led == 1 && c.rewind == 1 &&
                  c.step_sec == 4 && play_sync(ch).end_of_play == 1);
     }},
};

} // namespace

TEST(ChannelReset, WhatEachResetSetsBack)
{
    // Field names each reset leaves as they were.
    struct Case {
        const char *reset;
        std::function<void(u8)> run;
        // Names must match kFields exactly. With a misspelt one, the field counts as expected to
        // be reset, and the check fails for it.
        std::vector<std::string> kept;
    };
    // F and S both run init_channel_flags and differ in the chan_clear_srtp before it. With the
    // SRTP direction in place the frame counter, first trigger, remote address and frame numbering
    // survive; after the clear they go back too. The two disconnect rows differ by the second
    // argument: 3 also spares the header texts and ids, the record flag, the state, the pending
    // stop and the read position.
    const Case cases[] = {
        {"F", [](u8 ch) { chan_clear_srtp(ch); init_channel_flags(ch); },
         {"codec", "packet interval", "frame length", "remote SSRC", "kept by all"}},
        // S keeps the call's numbering and trigger but leaves the channel idle.
        {"S", [](u8 ch) { init_channel_flags(ch); },
         {"codec", "packet interval", "frame length", "remote SSRC", "frame counter", "first trigger", "remote address",
          "SRTP", "frame numbering", "kept by all"}},
        {"D1", [](u8 ch) { disconnect_init_channel_flags(ch, 1); },
         {"message type", "language", "message number", "file path", "descriptor", "kept by all"}},
        {"D3", [](u8 ch) { disconnect_init_channel_flags(ch, 3); },
         {"message type", "language", "message number", "file path", "descriptor", "header texts", "header ids",
          "record flag", "state", "record stop pending", "read position", "kept by all"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reset);
        // Filled again for each row, since the row before has already set much of it back.
        busy(5);
        c.run(5);
        for (const Field &f : kFields) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), f.name) != c.kept.end();
            // Checks both ways: a listed field that was reset fails as much as an unlisted one
            // that was not.
            EXPECT_EQ(f.isReset(5), !kept) << f.name;
        }
    }
}

TEST(ChannelReset, BootInitialisationAndChannelsOutOfRange)
{
    busy(3);
    init_channel(3);
    EXPECT_EQ(chan_rec(3).codec, 0);
    EXPECT_EQ(chan_rec(3).fd, -1);
    EXPECT_EQ(chan_rec(3).last_ind_fc, 0x9403);
    EXPECT_EQ(chan_rec(3).record_led, 0);
    // -1 means no connection, since 0 is a valid id: channel 0 connects as 0.
    EXPECT_EQ(chan_conn_id(3), -1);
    EXPECT_EQ(chan_pots_enable(3), -1);
    for (u8 b : chan_speech_frame(3).data) ASSERT_EQ(b, 0xFF);
    // Channel 8 is no channel: nothing beyond the table is touched.
    const auto before = chan_rec(7);
    // A call that wrapped or clamped 8 to the last channel would change record 7, whose copy is
    // compared at the end.
    init_channel(8);
    init_channel_flags(8);
    disconnect_init_channel_flags(8, 1);
    EXPECT_EQ(std::memcmp(&before, &chan_rec(7), sizeof before), 0);
}

TEST(ChannelReset, OrderDecoding)
{
    // One code byte, a length of 4 high byte first, the type, the number 0x0011 = 17 and a
    // language byte. For a user message that last byte is not taken: the language comes back as 0,
    // not 0x85.
    const u8 user[] = {0xA3, 0, 4, 1, 0x00, 0x11, 0x85};
    const u8 greeting[] = {0xA3, 0, 4, 0, 0x00, 0x48, 0x85};
    u8 type = 0xFF, lang = 0xFF;
    EXPECT_EQ(get_msg_type_lang(user, &type, &lang), 17);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(lang, 0);
    EXPECT_EQ(get_msg_type_lang(greeting, &type, &lang), 72);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(lang, 0x85);
}
