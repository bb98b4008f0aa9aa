// The older engine's reset of a disconnected SRTP channel: always the full
// reset, also when the disconnect order names no direction.
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "board/paths.h"
#include "tests/tmpdir.h"
#include "channel/chanrec.h"
#include "channel/voicepath.h"
#include "legacy/channel/disconnect.h"

namespace {

// A channel in the middle of an SRTP call that records a message.
void busy(u8 ch)
{
    init_channel(ch);
    orz_chan_rec &c = chan_rec(ch);
    c.codec = 18;
    c.packet_interval = 30;
    c.frame_len = 240;
    c.msg_type = MSG_TYPE_USER;
    c.msg_num = 17;
    std::strcpy(c.file_path, "/mnt/nand1/msg/17.usr");
    c.fd = 99;
    std::strcpy(c.callee_text, "2001");
    std::strcpy(c.caller_text, "2002");
    std::strcpy(c.cli_text, "0212345678");
    std::strcpy(c.preamble_path, "/mnt/nand1/msg/17.pre");
    c.skip_sec = 3;
    c.reserved[0] = 0;
    c.callee_id = 0x1234;
    c.caller_id = 0x4321;
    c.record_flag = 1;
    c.state = CH_RECORDING;
    c.record_stop_pending = 1;
    c.read_pos = 800;
    c.frame_cnt = 50;
    c.first_trigger = 0;
    c.remote_rtp_addr = 0x3200000A;
    c.remote_rtp_port = 0x409C;
    c.remote_ssrc = 0x11223344;
    c.prompt_cnt = 3;
    c.pause = 1;
    chan_add_srtp_dir(ch, 1);
    chan_speech_frame(ch).offset = 3200;
    chan_speech_frame(ch).data[0] = 0x12;
}

} // namespace

TEST(OlderDisconnectReset, AlwaysTheFullReset)
{
    // Its own directory: isolated tests side by side all run as pid 1.
    const test_tmp::Dir dir("vmb-ldisc-");
    ASSERT_TRUE(dir.ok());
    board_set_root(dir.path());
    const struct {
        const char *how;
        std::function<void(u8)> run;
    } resets[] = {
        {"reset", [](u8 ch) { disconnect_init_channel_flags(ch); }},
        // Without IE 26 the order still resets an SRTP channel.
        {"disconnect order without IE 26", [](u8 ch) { disconnect_voice(ch, nullptr, 0); }},
        // A malformed IE 26 counts as none.
        {"disconnect order with IE 26 of 3 bytes",
         [](u8 ch) {
             u8 ies[5] = {26, 3, 1, 3, 0};
             disconnect_voice(ch, ies, sizeof ies);
         }},
    };
    const struct {
        const char *field;
        std::function<bool(const orz_chan_rec &)> reset;
    } fields[] = {
        {"header texts", [](const orz_chan_rec &c) { return !c.callee_text[0] && !c.caller_text[0] && !c.cli_text[0]; }},
        {"header ids", [](const orz_chan_rec &c) { return c.callee_id == 0 && c.caller_id == 0; }},
        {"record flag, state, stop request",
         [](const orz_chan_rec &c) { return c.record_flag == 0 && c.state == CH_IDLE && c.record_stop_pending == 0; }},
        {"read position", [](const orz_chan_rec &c) { return c.read_pos == 0; }},
        {"codec, interval, frame length",
         [](const orz_chan_rec &c) { return c.codec == 0 && c.packet_interval == 0 && c.frame_len == 0; }},
        {"preamble and reserved bytes",
         [](const orz_chan_rec &c) {
             static const char want[40] = "empty";
             return std::memcmp(c.preamble_path, want, 40) == 0 && c.skip_sec == 0 && c.reserved[0] == 0xFF &&
                    c.reserved[38] == 0xFF;
         }},
        {"operation", [](const orz_chan_rec &c) { return c.prompt_cnt == 0 && c.pause == 0; }},
        {"frame counter and first trigger", [](const orz_chan_rec &c) { return c.frame_cnt == 0 && c.first_trigger == -1; }},
        {"remote end",
         [](const orz_chan_rec &c) { return c.remote_rtp_addr == 0 && c.remote_rtp_port == 0 && c.remote_ssrc == 0; }},
    };
    for (const auto &r : resets) {
        SCOPED_TRACE(r.how);
        busy(5);
        r.run(5);
        const orz_chan_rec &c = chan_rec(5);
        for (const auto &f : fields) EXPECT_TRUE(f.reset(c)) << f.field;
        EXPECT_EQ(chan_srtp_dirs(5), 0);
        EXPECT_EQ(chan_speech_frame(5).offset, 0u);
        EXPECT_EQ(chan_speech_frame(5).data[0], 0xFF);
        // The message the channel handled stays named, as in every full reset.
        EXPECT_EQ(c.msg_type, MSG_TYPE_USER);
        EXPECT_EQ(c.msg_num, 17);
        EXPECT_STREQ(c.file_path, "/mnt/nand1/msg/17.usr");
        EXPECT_EQ(c.fd, 99);
    }
    // Channel 8 is no channel: nothing beyond the table is touched.
    const orz_chan_rec before = chan_rec(7);
    disconnect_init_channel_flags(8);
    EXPECT_EQ(std::memcmp(&before, &chan_rec(7), sizeof before), 0);
}
