// Play orders (0xA3, 0xA4, 0xA7, 0xB3 to 0xB5) and the play engine: the
// first file of a play is opened and read ahead, then the playback thread
// streams it; the links open the next item and every play ends once.
#include "channel/play.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "channel/channel.h"
#include "channel/dsp/passthru.h"
#include "channel/modes.h"
#include "channel/playback.h"
#include "channel/preamble.h"
#include "channel/record.h"
#include "control/kalipmsg.h"
#include "dsp/vdl.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

namespace {

void event(u8 ch, u8 code, u8 type, u16 num)
{
    // The number goes high byte first: 300 is sent as 1, 44.
    const u8 ev[3] = {type, (u8)(num >> 8), (u8)num};
    orz_send_event_to_kesp(ch, code, sizeof ev, ev);
}

i32 open_ro(const char *p) { return VmFileOpen(p, 0); }

// The end of every play: its file synced and closed, the channel's flags
// reset and its LED off.
void close_play(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    if (c.fd >= 0) {
        fsync(c.fd);
        VmFileClose(c.fd);
        c.fd = -1;
    }
    init_channel_flags(ch);
    turnoff_play_led(ch);
}

i32 file_size(i32 fd)
{
    // Seeks to the end for the size, then back to 0, so the caller can read at once; a failed seek
    // counts as an empty file.
    const i32 n = VmFileSeek(fd, 0, 2);
    VmFileSeek(fd, 0, 0);
    return n < 0 ? 0 : n;
}

// After the header of a user message: skip seconds, position 132.
void usr_start(orz_chan_rec &c)
{
    u8 skip = 0;
    if (VmFileSeek(c.fd, 84, 0) == 84 && VmFileRead(c.fd, 1, &skip) == 1) c.skip_sec = skip;
    // tail_cut starts at the bytes to leave out and grows by each frame sent; on reaching
    // voice_len, send_synceof_data jumps to the file's end. With 80000 voice bytes and a skip of 3
    // it starts at 24000 and gets there after 56000 bytes. 0 and 255 cut nothing.
    if (c.skip_sec != 255 && c.skip_sec != 0) c.tail_cut = (u32)c.skip_sec * 8000;
    VmFileSeek(c.fd, 132, 0);
    // A file no longer than its header gets length 0, not a negative one that the unsigned
    // comparisons would take as huge.
    c.voice_len = c.voice_len > 132 ? c.voice_len - 132 : 0;
}

bool open_greeting(orz_chan_rec &c, u8 type, u16 num)
{
    // On failure file_path keeps the second path tried and fd stays negative, which
    // set_channel_flag_to_play tests instead of the result.
    snprintf(c.file_path, sizeof c.file_path, "/mnt/nand1/msg/%d_%d.sys", type, num);
    c.fd = open_ro(c.file_path);
    if (c.fd < 0) {
        snprintf(c.file_path, sizeof c.file_path, "/mnt/nand2/%d_%d.sys", type, num);
        c.fd = open_ro(c.file_path);
    }
    if (c.fd < 0) return false;
    c.voice_len = file_size(c.fd);
    return true;
}

// Silence frame of the channel's frame length.
void silence_frame(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    SpeechFrame &f = gHostSpeechFrame[ch];
    const u32 L = c.frame_len ? (c.frame_len > SPEECH_FRAME_MAX ? SPEECH_FRAME_MAX : c.frame_len) : 160;
    // The offset is taken before the count moves on: with 160-byte frames the fourth frame (count
    // 3) starts at 480.
    f.offset = (u32)c.frame_cnt * L;
    c.frame_cnt++;
    f.marker = 1;
    f.length = (u16)L;
    std::memset(f.data, 0xFF, L);
}



} // namespace

void (*g_prompt_play_trace)(u8 ch, u8 set) = nullptr;

void orz_prompt_path(char *out, u32 size, u8 set, u16 prompt)
{
    // Set 2, prompt 12 is ppt/2/12.ppt, while set 5 has it under msg/5/12.ppt.
    snprintf(out, size, "/mnt/nand1/%s/%d/%d.ppt", set <= 3 ? "ppt" : "msg", set, prompt);
}

void orz_set_prompt_list(u8 ch, const u16 *list, u16 count)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    orz_chan_rec &c = orz_chan[ch];
    // A running operation ends before its list is rewritten.
    if (c.play_flag || c.state == CH_PLAYING) play_halt(ch, true, c.msg_type, c.msg_num);
    else if (c.record_flag || c.state == CH_RECORDING) end_recording(ch);
    if (count > ORZ_PROMPT_LIST_MAX) count = ORZ_PROMPT_LIST_MAX;
    if (count) std::memcpy(c.prompt_list, list, count * sizeof list[0]);
    else c.prompt_list[0] = 0;
    c.prompt_cnt = count;
    // The links advance the index before they read, so entry 0 stands for the item the play start
    // opens itself.
    c.prompt_idx = 0;
}

u8 send_null_data(u8 ch)
{
    // Stands in for file data while the channel is paused. The frame count still advances, so the
    // offsets the DSP sees run on without a gap.
    silence_frame(ch);
    play_wait_ack(ch, 30);
    const u8 r = send_synceof_data(ch, gHostSpeechFrame[ch].length);
    // Frames over 232 bytes leave in pieces. One 8-byte piece is sent here, enough to finish a
    // 240-byte frame; mm_fcdTX sends whatever is still pending on its next cycles.
    if (orz_chan[ch].codec == 4 && gHostSpeechFrame[ch].fragment_pending) {
        play_wait_ack(ch, 20);
        send_synceof_frag_data(ch, 8);
    }
    return r;
}

void send_null_data_twise(u8 ch)
{
    // Each frame waits for the acknowledgement of the command before it
    // (one data command in flight); a DSP that stops answering ends it.
    orz_chan_rec &c = orz_chan[ch];
    const u8 pause = c.pause;
    c.pause = 1;   // silence does not move the played position
    for (int i = 0; i < 10; i++) {
        // The wait also fails on a thread that is not a playback thread, so a call from elsewhere
        // sends no silence.
        if (!play_wait_ack(ch, 1000)) break;
        silence_frame(ch);
        send_synceof_data(ch, gHostSpeechFrame[ch].length);
        if (play_refused(ch)) break;
        while (gHostSpeechFrame[ch].fragment_pending) {
            if (!play_wait_ack(ch, 1000)) break;
            send_synceof_frag_data(ch, 8);
        }
    }
    // The last command is answered, or given up on, before the caller changes the channel's mode.
    play_wait_ack(ch, 1000);
    c.pause = pause;
}

bool orz_get_next_ppt_link(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    // The caller has closed the previous file, as fd is overwritten below.
    c.prompt_idx++;
    const u16 n = c.prompt_list[c.prompt_idx < ORZ_PROMPT_LIST_MAX ? c.prompt_idx : 0];
    orz_prompt_path(c.file_path, sizeof c.file_path, c.lang, n);
    c.fd = open_ro(c.file_path);
    if (c.fd < 0) {
        rumo_end_play(ch);
        return false;
    }
    c.voice_len = file_size(c.fd);
    return true;
}

bool orz_get_next_sg_link(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    c.prompt_idx++;
    // The list holds the first part of the file name and msg_num the second: entry 3 with msg_num
    // 12 opens 3_12.sys.
    const u16 t = c.prompt_list[c.prompt_idx < ORZ_PROMPT_LIST_MAX ? c.prompt_idx : 0];
    if (!open_greeting(c, (u8)t, c.msg_num)) {
        rumo_end_play(ch);
        return false;
    }
    return true;
}

bool orz_get_usr_msg(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    // file_path still names the message, because the play start opened the preamble without
    // changing it. usr_start runs only now, so the skip seconds count against the message and not
    // the preamble.
    c.fd = open_ro(c.file_path);
    if (c.fd < 0) {
        rumo_end_play(ch);
        return false;
    }
    c.voice_len = file_size(c.fd);
    usr_start(c);
    return true;
}

void orz_rewind_moh_msg(u8 ch)
{
    if (orz_chan[ch].fd >= 0) VmFileSeek(orz_chan[ch].fd, 0, 0);
}

void rumo_end_play(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    // Type and number are copied before close_play resets the channel, since the event at the end
    // needs them.
    const u8 type = c.msg_type;
    const u16 num = c.msg_num;
    // Silence and drain come while the channel is still in play mode; only then is it switched to
    // VoP and idle.
    send_null_data_twise(ch);
    play_end_drain(ch);
    set_channel_mode_vop(ch);
    set_channel_to_idle_mode(ch);
    play_end_mark(ch);
    c.play_flag = 0;
    close_play(ch);
    // Sent last, when the file is closed and the channel reset.
    event(ch, KLP_EVT_PLAY_ENDED, type, num);
}

void play_stop_end(u8 ch, bool ev, u8 type, u16 num)
{
    orz_chan_rec &c = orz_chan[ch];
    // Read before close_play resets the channel. Unlike rumo_end_play, this end does not wait for
    // a drain.
    const bool playing = c.data_req_sem != nullptr && c.thread_exists;
    c.play_flag = 0;
    if (playing) send_null_data_twise(ch);
    // A channel that is not playing skips the mode switches, yet is still reset and still reports
    // the end if asked, so a stop order on it gets its event.
    if (playing || c.state == CH_PLAYING) {
        set_channel_mode_vop(ch);
        set_channel_to_idle_mode(ch);
        play_end_mark(ch);
    }
    close_play(ch);
    if (ev) event(ch, KLP_EVT_PLAY_ENDED, type, num);
}

i32 set_channel_flag_to_play(u8 ch, u8 type, u8 lang, u16 number)
{
    // Returns -1 for a bad channel, the event's result when no file opens, else the result of
    // set_channel_playback: 0, or 255 when the thread did not start.
    if (ch >= ORZ_MAX_CHANNEL) return -1;
    orz_chan_rec &c = orz_chan[ch];
    if (type == MSG_TYPE_PROMPT && g_prompt_play_trace) g_prompt_play_trace(ch, lang);
    c.lang = lang;
    c.msg_type = type;
    // Overwritten without closing, so the caller must have ended any earlier play first, as
    // end_running does.
    c.fd = -1;
    // A new play starts with no rewind, fast-forward or step of an earlier one.
    c.rewind = c.ffwd = 0;
    c.step_sec = 0;
    if (type == MSG_TYPE_PROMPT) {
        orz_prompt_path(c.file_path, sizeof c.file_path, lang, number);
        c.fd = open_ro(c.file_path);
        if (c.fd >= 0) c.voice_len = file_size(c.fd);
    } else if (type == MSG_TYPE_GREETING) {
        // In segment mode lang arrived as a bit mask; the first listed segment replaces it as the
        // first part of the file name.
        if (c.greeting_seg_mode == 1) c.lang = (u8)c.prompt_list[0];
        open_greeting(c, c.lang, number);
    } else {
        snprintf(c.file_path, sizeof c.file_path, "/mnt/nand1/msg/%d.usr", number);
        i32 fd = open_ro(c.file_path);
        if (fd < 0) {
            snprintf(c.file_path, sizeof c.file_path, "/mnt/nand2/%d.usr", number);
            fd = open_ro(c.file_path);
        }
        if (fd >= 0) {
            char pre[40] = {};
            // The preamble path fills bytes 44 to 83, right before the skip byte at 84. If the
            // seek fails, pre stays empty.
            if (VmFileSeek(fd, 44, 0) == 44) VmFileRead(fd, sizeof pre, pre);
            VmFileClose(fd);
            std::memcpy(c.preamble_path, pre, sizeof pre);
            // Only the message's own preamble file is ever opened.
            if (usr_preamble_path_ok(number, pre)) {
                c.preamble_mode = 1;
                c.fd = open_ro(pre);
                if (c.fd >= 0) c.voice_len = file_size(c.fd);
                else c.preamble_mode = 0;
            }
            // Reached with no preamble accepted or none that opens: the message itself is played
            // from the start.
            if (c.fd < 0) {
                c.fd = open_ro(c.file_path);
                if (c.fd >= 0) {
                    c.voice_len = file_size(c.fd);
                    usr_start(c);
                }
            }
        }
    }
    if (c.fd < 0) {
        init_channel_flags(ch);
        const u8 ev[3] = {type, (u8)(number >> 8), (u8)number};
        return orz_send_event_to_kesp(ch, KLP_EVT_FILE_NOT_FOUND, sizeof ev, ev);
    }
    // The first buffer is read here, so the thread's first frame need not wait for the file. A
    // failed read counts as empty, and mm_fcdTX then tries again or moves on.
    c.fill_cnt = VmFileRead(c.fd, ORZ_VOICE_BUF, c.voice_buf);
    if (c.fill_cnt < 0) c.fill_cnt = 0;
    c.read_pos = 0;
    c.played_pos = 0;
    c.play_led = 1;
    c.state = CH_PLAYING;
    // The engine sets the play flag before the thread starts, so a stop
    // before the first frame still ends the play once.
    c.play_flag = 1;
    turnon_play_led();
    // Comes last because the new thread may run at once and reads the fields set above.
    return set_channel_playback(ch);
}

// The range test comes first to keep the index inside the array; connection 0 is valid, only
// negative ids mean none.
static bool has_connection(u8 ch) { return ch < ORZ_MAX_CHANNEL && g_uiConId[ch] >= 0; }

// A play order on a busy channel first ends what runs, as its stop would.
static void end_running(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    // The old play reports its own type and number. play_halt waits for its thread, but no longer
    // than 3 seconds.
    if (c.play_flag || c.state == CH_PLAYING) play_halt(ch, true, c.msg_type, c.msg_num);
    else if (c.record_flag || c.state == CH_RECORDING) end_recording(ch);
}

void play_start(u8 ch, u8 *order)
{
    if (!has_connection(ch)) {
        mt_printf("F> dsp[%d] is not ready to play voice message\r\n", ch);
        return;
    }
    end_running(ch);
    u8 type, lang;
    const u16 num = get_msg_type_lang(order, &type, &lang);
    orz_chan_rec &c = orz_chan[ch];
    // Bit 7 of lang marks a segment mask, whose bits 0 to 5 select segments 1 to 6. 0x85 lists 1
    // and 3, so 1_num.sys plays first and orz_get_next_sg_link opens 3_num.sys.
    if (type == MSG_TYPE_GREETING && (num == KLP_GREETING_NEW_B || num == KLP_GREETING_OLD_B) && (lang & 0x80)) {
        c.greeting_seg_mode = 1;
        c.prompt_cnt = 0;
        for (u8 i = 0; i < 6; i++)
            if (lang & (1 << i)) c.prompt_list[c.prompt_cnt++] = (u16)(i + 1);
    }
    // Must be set here: set_channel_flag_to_play does not store the number, but the segment link
    // and the end event read it.
    c.msg_num = num;
    set_channel_flag_to_play(ch, type, lang, num);
}

void moh_play_start(u8 ch, u8 *order)
{
    if (!has_connection(ch)) {
        mt_printf("F> dsp[%d] is not ready to play moh\r\n", ch);
        return;
    }
    // Runs before the number is checked, so an order with a number out of range still ends what
    // was running. It also resets the flags, hence moh_loop is set after it.
    end_running(ch);
    u8 type, lang;
    const u16 num = get_msg_type_lang(order, &type, &lang);
    if (num >= 1 && num <= 100) {
        orz_chan[ch].moh_loop = 1;
        orz_chan[ch].msg_num = num;
        set_channel_flag_to_play(ch, type, lang, num);
        return;
    }
    init_channel_flags(ch);
    event(ch, KLP_EVT_FILE_NOT_FOUND, type, num);
}

void play_stop(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    u8 type, lang;
    const u16 num = get_msg_type_lang(order, &type, &lang);
    // Does not wait: a running playback thread is only asked to end and sends the silence and the
    // event itself.
    play_end(ch, true, type, num);
}

void orz_pux_play_pause(u8 ch, u8 *order)
{
    // Nonzero makes mm_fcdTX send silence and leave the file position alone; 0 resumes from there.
    if (ch < ORZ_MAX_CHANNEL && order) orz_chan[ch].pause = order[3];
}

void orz_pux_play_msg_rw(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    // An order value of 5 goes back 6 seconds, 48000 bytes, once the next frame is sent, but not
    // before byte 132. The step is stored before the flag that makes the playback thread use it.
    orz_chan[ch].step_sec = (u8)(order[3] + 1);
    orz_chan[ch].rewind = 1;
}

void orz_pux_play_msg_ff(u8 ch, u8 *order)
{
    if (ch >= ORZ_MAX_CHANNEL || !order) return;
    // An order value of 5 skips 4 seconds, 32000 bytes, capped at voice_len; 0 and 1 are taken as
    // they are.
    orz_chan[ch].step_sec = order[3] > 1 ? (u8)(order[3] - 1) : order[3];
    orz_chan[ch].ffwd = 1;
}
