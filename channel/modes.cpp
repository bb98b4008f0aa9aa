// Mode switches of a connected DSP channel: each patches one shared
// pre-built command and sends it on the channel's connection, the patch
// and the copy sent as one step under the table lock.
#include "channel/modes.h"

#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/passthru.h"
#include "channel/voicepath.h"

// Switches a channel between voice, idle and record modes by sending pre-built commands, some
// patched first with the channel's codec and packet interval. The patched entries are shared by
// the channels, so each sender writes every word that varies. The mm_ functions chain these steps
// to start a recording, enabling flow control before the record mode.
u8 codec_byte(u8 codec) { return codec == 4 ? 6 : codec == 18 ? 8 : 4; }

void set_channel_mode_vop(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL || chan_srtp_dirs(ch)) return;
    const orz_chan_rec &c = chan_rec(ch);
    // The codec byte goes in the high half: codec 18 maps to 8 and gives 0x0820.
    const u16 codec = (u16)(codec_byte(c.codec) << 8 | 0x20);
    passthru_patch_send(ch, 40, [&](PassThruEntry &e) {
        e.put16(8, 0x0400);
        e.put16(10, codec);
    });
}

void set_channel_to_idle_mode(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    // With SRTP active, entry 9 goes out only while play_flag is set; otherwise nothing is sent.
    if (!chan_srtp_dirs(ch)) Set_PassThru_Cmd(ch, 7);
    else if (chan_rec(ch).play_flag) Set_PassThru_Cmd(ch, 9);
}

void set_channel_mode_to_record(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    const orz_chan_rec &c = chan_rec(ch);
    const u16 mode = (u16)(codec_byte(c.codec) << 8 | 0x01);
    const u16 interval = c.packet_interval;
    passthru_patch_send(ch, 14, [&](PassThruEntry &e) {
        e.put16(12, interval);
        e.put16(8, mode);
    });
}

void set_flow_control_enable(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    passthru_patch_send(ch, 41, [](PassThruEntry &e) { e.put16(8, 1); });
}

void set_flow_control_disable(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    passthru_patch_send(ch, 41, [](PassThruEntry &e) { e.put16(8, 0); });
}

void srtp_set_channel_to_idle_mode(u8 ch)
{
    if (ch < ORZ_MAX_CHANNEL) Set_PassThru_Cmd(ch, 7);
}

void mm_set_channel_record(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    record_connect_voice(ch);
    // Cleared before record mode is sent, so the count starts from zero for this recording.
    chan_rec(ch).frame_cnt = 0;
    set_flow_control_enable(ch);
    set_channel_mode_to_record(ch);
    set_channel_gain(ch, 0);
}

void mm_set_channel_record_srtp(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    set_flow_control_enable(ch);
    set_channel_mode_to_record(ch);
}
