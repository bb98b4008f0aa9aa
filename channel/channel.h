// Voice channel records and the channel services that board control calls.
#pragma once
#include "board/types.h"
#include <pthread.h>

#include "control/ptstack/kalipcodes.h"
#include "vmb_profile.h"

constexpr int ORZ_MAX_CHANNEL = 8;
constexpr int ORZ_PROMPT_LIST_MAX = VMB_PROFILE_PROMPT_LIST_MAX;
constexpr int ORZ_VOICE_BUF = 16320;
constexpr int ORZ_RECORD_BLOCK = 16000;

// Channel states.
enum { CH_IDLE = 0, CH_PLAYING = 1, CH_RECORDING = 2 };

// Message types of voice orders and events.
enum {
    MSG_TYPE_GREETING = KLP_MSG_TYPE_GREETING,
    MSG_TYPE_USER = KLP_MSG_TYPE_USER,
    MSG_TYPE_PROMPT = KLP_MSG_TYPE_PROMPT
};

struct orz_chan_rec {
    u8 codec;               // RTP payload type of the connection
    u16 packet_interval;    // ms
    u8 msg_type;
    u8 lang;
    u16 msg_num;            // current message / greeting number, phrase code
    char file_path[40];
    i32 fd;                 // -1 when none
    i32 voice_len;
    u32 tail_cut;
    u8 volume;              // 0 first volume, 1 second
    // image of the user-message header
    char callee_text[6];
    char caller_text[6];
    char cli_text[24];
    char preamble_path[40];
    u8 skip_sec;
    u8 reserved[39];
    u8 date[4];
    u8 time[3];
    u8 msg_flag;
    u16 msg_num_change;
    u32 callee_id;
    u32 caller_id;
    // play and record
    u8 preamble_mode;
    u8 moh_loop;
    u16 prompt_idx;
    u16 prompt_cnt;
    u16 prompt_list[ORZ_PROMPT_LIST_MAX];
    u8 record_flag;         // 1 while voice data is recorded
    u8 play_flag;           // 1 while a playback thread runs
    u8 state;               // CH_IDLE, CH_PLAYING, CH_RECORDING
    u16 frame_len;
    u16 frame_cnt;
    void *data_req_sem;
    u8 record_stop_pending; // the record path found the volume full
    u8 thread_exists;       // a playback thread exists and is not reaped
    pthread_t play_thread;
    u16 last_ind_fc;
    u8 greeting_seg_mode;
    u32 remote_rtp_addr;    // network byte order, as received
    u16 remote_rtp_port;
    u32 remote_ssrc;
    u8 trigger_state;
    u8 voice_buf[ORZ_VOICE_BUF];
    i32 fill_cnt;
    i32 read_pos;           // play: bytes sent; record: bytes collected
    i32 first_trigger;
    u8 record_led;
    u8 play_led;
    u8 pause;
    u8 rewind;
    u8 ffwd;
    u8 step_sec;
    u32 played_pos;
};

extern orz_chan_rec orz_chan[ORZ_MAX_CHANNEL];

// The speech frame each channel's playback sends next.
constexpr int SPEECH_FRAME_MAX = 720;
struct SpeechFrame {
    u32 offset;
    u16 marker;
    u16 length;
    u8 data[SPEECH_FRAME_MAX];
    u8 fragment_pending;
};
extern SpeechFrame gHostSpeechFrame[ORZ_MAX_CHANNEL];
extern i32 g_uiConId[ORZ_MAX_CHANNEL];     // DSP connection id per port, -1 none
extern i32 g_PotsEnable[ORZ_MAX_CHANNEL];
extern u8 g_IPEnable[ORZ_MAX_CHANNEL];
extern u8 g_oSrtpConnected[ORZ_MAX_CHANNEL];
extern u8 g_udtrace[ORZ_MAX_CHANNEL];
extern u8 g_udSPU[ORZ_MAX_CHANNEL];
extern u32 g_total_fnum[ORZ_MAX_CHANNEL];
extern u8 g_mem_full;
extern u8 g_usb_flag;
extern u8 gbRecordMsg;
extern pthread_t g_RecordMsgThread;

// Statistics request slots served by the timed service.
struct NmsStatSlot {
    u32 msid;
    u8 active;
    u8 type;        // 1 packet, 2 voice
    u8 target;
    u8 period;
    u16 report_cnt;
    u16 reports_sent;
    u16 countdown;
    u32 channel_mask;   // ports asked for: port 0 is the top bit
    u32 folded_mask;    // ports folded in when their connection went
};
constexpr int NMS_STAT_SLOTS = 5;
extern NmsStatSlot NmsStatData[NMS_STAT_SLOTS];
extern const u32 ChannelMask[ORZ_MAX_CHANNEL];

// Channel record life cycle.
void init_channel(u8 ch);
void init_channel_flags(u8 ch);
void init_sub_thread_ch_flags(u8 ch);
// The reset of a disconnected SRTP channel: the operation, the codec and
// the call's remote end and frame numbering; the full reset also the
// header texts and ids, the record flag, state and stop request. The
// disconnect order's own reset (disconnect.cpp) chooses.
void disconnect_reset_channel(u8 ch, bool full);
u16 get_msg_type_lang(const u8 *order, u8 *type, u8 *lang);

// LEDs of playing and recording channels.
void turnon_play_led();
void turnon_record_led();
void turnoff_play_led(u8 ch);
void turnoff_record_led(u8 ch);

// Services called by start-up and the main loop.
void check_pptdir();
int RecordThreadStart();
// Clears the record switch and wakes the record thread, which then ends.
void RecordThreadStop();
void check_fcdTxRx_reset();
// A playback thread has ended and waits for check_fcdTxRx_reset.
bool check_fcdTxRx_pending();
void rx_stop_record(u8 ch);
void flash_mem_full_check();

// Statistics and DSP alarms, driven by the timed service. An alarm is
// kept by the DSP receive thread (kind, detail byte, code) for the next
// statistics cycle on the main thread.
u8 saveDspAlarm(u8 kind, u8 detail, u16 code);   // 1 kept, 0 the table is full
void checkDspAlarm();
void accmulatePacketStat();
void accmulateVoiceStat(u8 ch, u8 slot);
int Send_Packet_Stat(u8 slot);
int Send_Voice_Stat(u8 slot);
void clearStatBuffer(u8 slot);

// Voice storage.
u32 RUMO_DiskFreeSize(const char *path);       // free KB of a volume, 0 when unknown
u32 store_usable_mb();                         // usable MB of both volumes
int memory_led_control(u8 on);
void turnoff_memfull_led();
int mem_full_check(u8 ch);
void check_current_memory(u8 ch);
void web_check_system_greeting(u8 type);
void check_system_greeting(u8 ch);
void delete_all_usr_msg();
void rumo_delete_all_sg();
int check_current_record_msg(u16 num);

// Handlers of the call server's voice orders. order points at the code byte.
// The channel-state order: requests of count channels (at most 8), each
// channel asked free (1) and still busy is released; event 2 answers.
void process_channel_state(u16 length, u8 *elements);
// Forced releases of a busy channel: the play or recording ends as its stop
// ends it (the thread or the store step done, VoP and idle, the file
// written and closed, the record reset), without its event.
void init_orz_chan_state(u8 ch);
void orz_remove_play_lock_state(u8 ch);
void orz_remove_record_lock_state(u8 ch);
// Ends of a channel's operation beside the main loop (ending.cpp): fn(ch,
// type, num) ends the channel's recording on a thread of its own (here when
// none starts), after an end of the channel that still runs. An order for a
// channel first settles it: it waits (bounded) for that channel's running
// end alone, a play's or a recording's. ending: such an end runs.
void record_end_async(u8 ch, void (*fn)(u8 ch, u8 type, u16 num), u8 type, u16 num);
void channel_settle(u8 ch);
bool channel_ending(u8 ch);
// 1 when any channel is not idle.
u8 orz_check_all_ch_idle();
void orz_set_channel_busy(u16 ch, u8 state);
void orz_set_channel_idle(u16 ch, u8 state);
void orz_display_channel_state();
// 1 when the file opens.
u8 check_preamble_msg(const char *path);
void check_2277_compatibility(u8 *order);
void check_2122_and_rename_7172();
void check_7172_and_rename_2122();
void check_message_exist(u8 ch, u8 *order);
void record_start(u8 ch, u8 *order);
void record_stop(u8 ch, u8 *order);
void play_start(u8 ch, u8 *order);
void play_stop(u8 ch, u8 *order);
void delete_msg(u8 ch, u8 *order);
void moh_play_start(u8 ch, u8 *order);
void preamble_record_start(u8 ch, u8 *order);
void preamble_record_stop(u8 ch, u8 *order);
void rumo_send_msg_to_vp(u8 ch, u8 *order);
void rumo_delete_vp_msg(u8 ch, u8 *order, u16 length);
void rumo_change_msg_info(u8 ch, u8 *order);
void rumo_delete_all_usr(u8 ch, u8 *order);
void del_msg_of_station(u8 ch, u8 *order);
void rumo_cut_error_tone(u8 ch, u8 *order);
void orz_pux_play_pause(u8 ch, u8 *order);
void orz_pux_play_msg_rw(u8 ch, u8 *order);
void orz_pux_play_msg_ff(u8 ch, u8 *order);

// Statistics requests and the line-status report of the call server.
void startPacketStatGathering(u16 length, u8 *elements);
void startVoiceStatGathering(u16 length, u8 *elements);
void stopStatGathering(u16 length, u8 *elements);

// Prompt files: "/mnt/nand1/ppt/<set>/<n>.ppt" for sets up to 3, else
// "/mnt/nand1/msg/<set>/<n>.ppt"; the path of a board path, NUL-terminated.
void orz_prompt_path(char *out, u32 size, u8 set, u16 prompt);
// 1 when every prompt of the channel's prompt list opens in the set (also
// for an empty list), 0 at the first that does not.
u8 check_all_ppt_exist(u8 ch, u8 set);
// Hands a composed sentence to the channel: an operation still running on
// the channel is ended first, as a new play order ends it, so that its
// playback never walks a list rewritten under it; then the list becomes the
// channel's prompt list from entry 0 with its count.
void orz_set_prompt_list(u8 ch, const u16 *list, u16 count);
// Opens the first file of a play (type 17: prompt `number` of set `lang`)
// and starts the playback; without a file: reset and event 166. Returns the
// playback start's result or that of the event send.
i32 set_channel_flag_to_play(u8 ch, u8 type, u8 lang, u16 number);
// The prompt trace of a sentence about to be played (the spoken-prompt
// subsystem prints the German catalogue's texts); bound at start-up, none
// before.
extern void (*g_prompt_play_trace)(u8 ch, u8 set);
// Starts the playback of the file that set_channel_flag_to_play opened:
// 0 started, 255 not.
i32 set_channel_playback(u8 ch);
