// Start of a play: the first file is opened and read ahead, then the
// playback is started. What stands here is the least the prompt sentences
// need; the play engine and its playback thread fill it: the preamble and
// tail cut of user messages, greeting segments, the ending of a running play
// before a new one, and the real playback in place of the stand-in below.
#include "channel/channel.h"

#include <cstdio>
#include <cstring>

#include "control/kalipmsg.h"
#include "runtime/vmfile.h"

void (*g_prompt_play_trace)(u8 ch, u8 set) = nullptr;

void orz_prompt_path(char *out, u32 size, u8 set, u16 prompt)
{
    snprintf(out, size, "/mnt/nand1/%s/%d/%d.ppt", set <= 3 ? "ppt" : "msg", set, prompt);
}

void orz_set_prompt_list(u8 ch, const u16 *list, u16 count)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    // The play engine ends a running play here before the list is replaced;
    // until it exists no play outlives its start (see set_channel_playback).
    orz_chan_rec &c = orz_chan[ch];
    if (count > ORZ_PROMPT_LIST_MAX)
        count = ORZ_PROMPT_LIST_MAX;
    if (count)
        memcpy(c.prompt_list, list, count * sizeof list[0]);
    else
        c.prompt_list[0] = 0;
    c.prompt_cnt = count;
    c.prompt_idx = 0;
}

static i32 _OpenFirst(orz_chan_rec &c, u8 type, u8 lang, u16 number)
{
    char p1[sizeof orz_chan[0].file_path], p2[sizeof p1] = {0};
    if (type == MSG_TYPE_PROMPT) {
        orz_prompt_path(p1, sizeof p1, lang, number);
    } else if (type == MSG_TYPE_GREETING) {
        snprintf(p1, sizeof p1, "/mnt/nand1/msg/%d_%d.sys", lang, number);
        snprintf(p2, sizeof p2, "/mnt/nand2/%d_%d.sys", lang, number);
    } else {
        snprintf(p1, sizeof p1, "/mnt/nand1/msg/%d.usr", number);
        snprintf(p2, sizeof p2, "/mnt/nand2/%d.usr", number);
    }
    const char *path = p1;
    i32 fd = VmFileOpen(p1, 0);
    if (fd < 0 && p2[0]) {
        path = p2;
        fd = VmFileOpen(p2, 0);
    }
    if (fd < 0)
        return -1;
    snprintf(c.file_path, sizeof c.file_path, "%s", path);
    c.voice_len = VmFileSeek(fd, 0, 2);
    // A user message's voice starts after its 132-byte header.
    const i32 start = (type == MSG_TYPE_PROMPT || type == MSG_TYPE_GREETING) ? 0 : 132;
    if (start)
        c.voice_len = c.voice_len > start ? c.voice_len - start : 0;
    VmFileSeek(fd, start, 0);
    return fd;
}

i32 set_channel_flag_to_play(u8 ch, u8 type, u8 lang, u16 number)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return -1;
    orz_chan_rec &c = orz_chan[ch];
    if (type == MSG_TYPE_PROMPT && g_prompt_play_trace)
        g_prompt_play_trace(ch, lang);
    c.lang = lang;
    c.msg_type = type;
    const i32 fd = _OpenFirst(c, type, lang, number);
    if (fd < 0) {
        init_channel_flags(ch);
        const u8 ev[3] = {type, static_cast<u8>(number >> 8), static_cast<u8>(number)};
        return orz_send_event_to_kesp(ch, 0xA6, sizeof ev, ev);
    }
    c.fd = fd;
    c.fill_cnt = VmFileRead(fd, ORZ_VOICE_BUF, c.voice_buf);
    c.read_pos = 0;
    c.play_led = 1;
    c.state = CH_PLAYING;
    c.play_flag = 1;
    turnon_play_led();
    return set_channel_playback(ch);
}

// Stand-in for the playback thread: the play ends at once as the end of a
// play does (file closed, channel reset, LED off, event 164 with the type
// and the current message number).
i32 set_channel_playback(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    const u8 type = c.msg_type;
    const u16 number = c.msg_num;
    c.end_of_play = 1;
    c.play_flag = 0;
    if (c.fd >= 0)
        VmFileClose(c.fd);
    init_channel_flags(ch);
    turnoff_play_led(ch);
    const u8 ev[3] = {type, static_cast<u8>(number >> 8), static_cast<u8>(number)};
    orz_send_event_to_kesp(ch, 0xA4, sizeof ev, ev);
    return 0;
}
