// Channel records: boot initialisation, the reset after an operation, the
// decoding of voice orders and the play and record LEDs.
#include "channel/chanrec.h"

#include <mutex>
#include <cstring>

#include "control/devices.h"
#include "runtime/print.h"

// Keeps the state of the eight channels in arrays indexed by channel number, reached through small
// accessors, and puts it back to its idle values. The resets are assembled from shared parts for
// the operation, the parties, the call and the speech frame, and differ in which parts they run. A
// connection with SRTP directions set keeps its call data between operations. The LED functions
// share one lock, since each LED stands for all channels together.
static orz_chan_rec orz_chan[ORZ_MAX_CHANNEL];
// All eight values are spelled out because a shorter list would fill the rest with 0, which does
// not mean "none" here.
static i32 g_uiConId[ORZ_MAX_CHANNEL] = {-1, -1, -1, -1, -1, -1, -1, -1};
static i32 g_PotsEnable[ORZ_MAX_CHANNEL] = {-1, -1, -1, -1, -1, -1, -1, -1};
static u8 g_IPEnable[ORZ_MAX_CHANNEL];
static u8 g_oSrtpConnected[ORZ_MAX_CHANNEL];
static u8 g_udtrace[ORZ_MAX_CHANNEL];
static u8 g_udSPU[ORZ_MAX_CHANNEL];
static u8 g_mem_full;

// The accessors do not check their index, so ch must be below ORZ_MAX_CHANNEL before the call.
orz_chan_rec &chan_rec(u8 ch) { return orz_chan[ch]; }
i32 chan_conn_id(u8 ch) { return g_uiConId[ch]; }
void chan_set_conn_id(u8 ch, i32 id) { g_uiConId[ch] = id; }
i32 chan_pots_enable(u8 ch) { return g_PotsEnable[ch]; }
void chan_set_pots_enable(u8 ch, i32 v) { g_PotsEnable[ch] = v; }
u8 chan_ip_enabled(u8 ch) { return g_IPEnable[ch]; }
void chan_set_ip_enabled(u8 ch, u8 on) { g_IPEnable[ch] = on; }
u8 chan_srtp_dirs(u8 ch) { return g_oSrtpConnected[ch]; }
// Directions collect as bits; a single one is enough for init_channel_flags to choose the reset
// that keeps the call.
void chan_add_srtp_dir(u8 ch, u8 dir) { g_oSrtpConnected[ch] |= dir; }
void chan_clear_srtp(u8 ch) { g_oSrtpConnected[ch] = 0; }
u8 chan_udtrace(u8 port) { return g_udtrace[port]; }
void chan_set_udtrace(u8 port, u8 on) { g_udtrace[port] = on; }
u8 chan_spu_trace(u8 port) { return g_udSPU[port]; }
void chan_set_spu_trace(u8 port, u8 v) { g_udSPU[port] = v; }
u8 store_mem_full() { return g_mem_full; }
void store_set_mem_full(u8 full) { g_mem_full = full; }
u16 chan_prompt_count(u8 ch) { return orz_chan[ch].prompt_cnt; }
u16 chan_prompt(u8 ch, u16 i) { return orz_chan[ch].prompt_list[i]; }
void chan_set_msg_num(u8 ch, u16 num) { orz_chan[ch].msg_num = num; }

void chan_forget_connection(u8 ch)
{
    g_uiConId[ch] = -1;
    g_PotsEnable[ch] = -1;
    g_IPEnable[ch] = 0;
    g_oSrtpConnected[ch] = 0;
}

// One lock for both LEDs: the flag test and the request go together.
static std::mutex s_led_lock;

static SpeechFrame gHostSpeechFrame[ORZ_MAX_CHANNEL];

SpeechFrame &chan_speech_frame(u8 ch) { return gHostSpeechFrame[ch]; }

static void _ResetFrame(u8 ch, bool keepNumbering)
{
    SpeechFrame &f = gHostSpeechFrame[ch];
    f.marker = 0;
    f.length = 0;
    f.fragment_pending = 0;
    // With numbering kept, the old data bytes stay too; length 0 is what marks the frame as empty.
    if (keepNumbering)
        return;
    f.offset = 0;
    memset(f.data, 0xFF, sizeof f.data);
}

// What every reset sets back: the current operation and its file.
static void _ResetOperation(orz_chan_rec &c)
{
    c.greeting_seg_mode = 0;
    c.moh_loop = 0;
    // Only the first entry is cleared; prompt_cnt 0 below makes the list empty, and older entries
    // stay behind it.
    c.prompt_list[0] = 0;
    c.voice_len = 0;
    c.volume = 0;
    c.preamble_mode = 0;
    c.prompt_idx = 0;
    c.prompt_cnt = 0;
    memset(c.preamble_path, 0, sizeof c.preamble_path);
    // Six bytes are the five letters and their NUL.
    memcpy(c.preamble_path, "empty", 6);
    c.skip_sec = 0;
    memset(c.reserved, 0xFF, sizeof c.reserved);
    memset(c.date, 0, sizeof c.date);
    memset(c.time, 0, sizeof c.time);
    c.msg_flag = 0;
    c.play_flag = 0;
    c.trigger_state = 0;
    c.pause = 0;
    c.played_pos = 0;
    c.tail_cut = 0;
    c.fill_cnt = 0;
}

// Who the operation was for; a channel is idle after its operation, SRTP
// or not.
static void _ResetParties(orz_chan_rec &c)
{
    memset(c.callee_text, 0, sizeof c.callee_text);
    memset(c.caller_text, 0, sizeof c.caller_text);
    memset(c.cli_text, 0, sizeof c.cli_text);
    c.callee_id = 0;
    c.caller_id = 0;
    c.record_flag = 0;
    c.record_stop_pending = 0;
    c.read_pos = 0;
    // The state is set here and not in _ResetOperation, so a reset without the parties leaves the
    // channel in its present state.
    c.state = CH_IDLE;
}

// The call's frame numbering, play trigger and remote address.
static void _ResetCall(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    c.frame_cnt = 0;
    c.first_trigger = -1;
    c.remote_rtp_addr = 0;
    c.remote_rtp_port = 0;
    // Once the directions are gone, the next init_channel_flags takes the full reset.
    g_oSrtpConnected[ch] = 0;
}

// Reset F and, with srtp, reset S (which keeps the frame numbering, the
// one-time play trigger and the remote address of the call).
static void _ResetAfterOperation(u8 ch, bool srtp)
{
    orz_chan_rec &c = orz_chan[ch];
    _ResetOperation(c);
    c.msg_num = 0;
    c.lang = 0;
    // Only forgets the handle and closes nothing, so an open file has to be closed before the
    // reset.
    c.fd = -1;
    c.msg_type = 0;
    c.file_path[0] = '\0';
    _ResetParties(c);
    _ResetFrame(ch, srtp);
    if (srtp)
        return;
    _ResetCall(ch);
}

void init_channel(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    chan_forget_connection(ch);
    orz_chan_rec &c = orz_chan[ch];
    c.codec = 0;
    c.packet_interval = 0;
    c.frame_len = 0;
    // This reset leaves the LED flags and thread_exists alone, as they outlast an operation; that
    // is why they are cleared separately below.
    _ResetAfterOperation(ch, false);
    c.last_ind_fc = 0x9403;
    // Clears the flags without a GPIO request, so the LEDs themselves do not change here.
    c.record_led = 0;
    c.play_led = 0;
    c.thread_exists = 0;
}

void init_channel_flags(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    if (g_oSrtpConnected[ch])
        init_sub_thread_ch_flags(ch);
    else
        _ResetAfterOperation(ch, false);
}

// Does not look at the SRTP directions itself: a direct call keeps the call data in either case.
void init_sub_thread_ch_flags(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    mt_printf("init_sub_thread_ch_flags [%d]\r\n", ch);
    _ResetAfterOperation(ch, true);
}

void disconnect_reset_channel(u8 ch, bool full)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    orz_chan_rec &c = orz_chan[ch];
    c.codec = 0;
    c.packet_interval = 0;
    c.frame_len = 0;
    // Unlike the reset after an operation, this leaves msg_num, lang, fd, msg_type and file_path
    // as they are.
    _ResetOperation(c);
    _ResetCall(ch);
    c.remote_ssrc = 0;
    _ResetFrame(ch, false);
    // Without full, the texts, ids, record flag, read position and state survive for whoever still
    // ends the operation.
    if (!full)
        return;
    _ResetParties(c);
}

u16 get_msg_type_lang(const u8 *order, u8 *type, u8 *lang)
{
    *type = order[3];
    // High byte first: 0x01 and 0x2C give 300. The order needs 7 bytes, or 6 for a user message,
    // whose language byte is not read.
    u16 num = static_cast<u16>((order[4] << 8) | order[5]);
    *lang = (*type == MSG_TYPE_USER) ? 0 : order[6];
    return num;
}

// Does not set the channel's flag; it must be 1 by the time another channel's _LedOff scans, or
// the LED goes dark.
static void _LedOn(u32 request)
{
    std::lock_guard<std::mutex> g(s_led_lock);
    gpio_request(request);
}

// The LED goes off with the last channel that has it on.
static void _LedOff(u8 ch, u8 orz_chan_rec::*led, u32 request)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    std::lock_guard<std::mutex> g(s_led_lock);
    // Cleared before the scan, or the channel would find its own flag and the LED would stay on.
    orz_chan[ch].*led = 0;
    // With channels 2 and 5 lit, turning off 2 finds 5 and returns; turning off 5 finds none and
    // sends the request.
    for (const orz_chan_rec &c : orz_chan)
        if (c.*led == 1)
            return;
    gpio_request(request);
}

void turnon_play_led() { _LedOn(GPIO_PLAY_LED_ON); }
void turnon_record_led() { _LedOn(GPIO_REC_LED_ON); }
// The member pointer selects which flag is cleared and scanned, so one routine serves both LEDs.
void turnoff_play_led(u8 ch) { _LedOff(ch, &orz_chan_rec::play_led, GPIO_PLAY_LED_OFF); }
void turnoff_record_led(u8 ch) { _LedOff(ch, &orz_chan_rec::record_led, GPIO_REC_LED_OFF); }
