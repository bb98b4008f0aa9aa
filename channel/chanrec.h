// The voice channel engine's own state: the channel records, the speech
// frames, the per-port connection state and the statistics slots. Only the
// engine's files (and its tests) include this; other subsystems use the
// services of channel/channel.h.
#pragma once
#include "channel/channel.h"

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


// The speech frame each channel's playback sends next.
constexpr int SPEECH_FRAME_MAX = 720;
struct SpeechFrame {
    u32 offset;
    u16 marker;
    u16 length;
    u8 data[SPEECH_FRAME_MAX];
    u8 fragment_pending;
};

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

// A channel's record (ch < ORZ_MAX_CHANNEL), shared by the main loop, the
// channel's playback thread and the record path; the fields they hand over
// are read and written as each of them always did (atomics, the record
// stop lock, the channel's end).
orz_chan_rec &chan_rec(u8 ch);
SpeechFrame &chan_speech_frame(u8 ch);
NmsStatSlot &nms_stat_slot(u8 slot);

// The DSP connection of a port: its id (-1 none), the POTS end point
// (-1 none), the IP side enabled, and the directions (bits) of an SRTP
// connection. Forgetting it clears all four.
void chan_set_conn_id(u8 ch, i32 id);
void chan_forget_connection(u8 ch);
i32 chan_pots_enable(u8 ch);
void chan_set_pots_enable(u8 ch, i32 v);
u8 chan_ip_enabled(u8 ch);
void chan_set_ip_enabled(u8 ch, u8 on);
u8 chan_srtp_dirs(u8 ch);
void chan_add_srtp_dir(u8 ch, u8 dir);
void chan_clear_srtp(u8 ch);

// The console's DSP traces of a port: the connection trace switch, and the
// SPU trace byte (low nibble: the bits asked for; 0x80: the trace is on).
u8 chan_udtrace(u8 port);
void chan_set_udtrace(u8 port, u8 on);
u8 chan_spu_trace(u8 port);
void chan_set_spu_trace(u8 port, u8 v);

// The voice store is full (the memory-full LED is on).
u8 store_mem_full();
void store_set_mem_full(u8 full);
