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



extern const u32 ChannelMask[ORZ_MAX_CHANNEL];

// The DSP connection id of a channel's port, -1 none.
i32 chan_conn_id(u8 ch);
// The channel's prompt list as the playback walks it, and the phrase code
// the channel's play reports.
u16 chan_prompt_count(u8 ch);
u16 chan_prompt(u8 ch, u16 i);
void chan_set_msg_num(u8 ch, u16 num);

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
// The record thread's switch, 1 from the start until RecordThreadStop
// clears it under the record thread's lock, and the thread, which the
// start-up sets once on the main thread.
extern u8 gbRecordMsg;
extern pthread_t g_RecordMsgThread;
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
using PromptPlayTrace = void (*)(u8 ch, u8 set);
void set_prompt_play_trace(PromptPlayTrace fn);
PromptPlayTrace prompt_play_trace();
// Starts the playback of the file that set_channel_flag_to_play opened:
// 0 started, 255 not.
i32 set_channel_playback(u8 ch);
