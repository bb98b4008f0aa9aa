// Record orders, the user-message header and the record data path.
#pragma once
#include <mutex>

#include "board/types.h"

struct SGtlMsg;
struct orz_chan_rec;

constexpr u32 USR_HEADER_SIZE = 132;
constexpr u32 USR_SKIP_OFF = 84;

// The 132-byte header of a user message from the channel's header image.
void usr_header_image(u8 ch, u8 out[USR_HEADER_SIZE]);

// The lock each channel's record store step and the stops' flush take.
std::mutex &record_lock(u8 ch);
// The lock around the stop and close steps of a channel's recording: a
// stop on the record thread and a stop or disconnect order on the main
// thread end one recording once and never reach the channel's next one.
std::recursive_mutex &record_stop_lock(u8 ch);

// Steps shared by the starts and stops of a recording: the events 162-style
// {type, number} and 167 {type, number, state}; a created (replaced) file's
// descriptor or -1; the fill written and the file synced and closed under
// the channel's lock (once: a closed file is not closed again); the DSP
// channel out of record mode while the record flag is set.
void record_event(u8 ch, u8 code, u8 type, u16 num);
void record_event_full(u8 ch, u8 type, u16 num, u8 state);
i32 record_create(const char *path);
void record_flush_and_close(u8 ch);
void record_stop_dsp(u8 ch);
// Wakes the record thread of a build whose record thread stops the
// recordings that asked for a stop.
void record_thread_wake();

void set_channel_flag_to_record(u8 ch, u8 type, u8 lang, u16 num);
// A recording that could not start (what: the step that failed): the
// channel reset and the events that say so.
void record_start_refused(u8 ch, u8 type, u16 num, const char *what);
// A record order refused at a full volume: the channel reset, the memory
// LED, 167 with the volume state, then 162.
void record_refused_full(u8 ch, u8 type, u16 num, u8 state);
void set_channel_record_info(u8 ch, const u8 *order);
void msg_delete_before_record(u8 type, u8 lang, u16 num);
void preamble_msg_delete_before_record(u16 num);
u8 write_usr_file_info(u8 ch);
i32 write_data_to_inf(i32 fd, u8 ch);
void write_pream_file_name(u8 ch);
i32 write_changed_msg_info(u8 ch);
// Removes greeting type_number.sys (first volume, else second); the number
// is taken only as decimal digits of 1 to 100. 1 when removed.
int web_delete_sg(u8 type, const char *number);

// The end of a recording as its stop ends it: VoP and idle, flush the fill
// under the channel's lock (after a store step under way), close (never
// left open), and with report the 162.
void end_recording(u8 ch, bool report = true);

// Record data path, on the DSP receive thread.
void write_msg_buf(u8 ch, u32 connId, SGtlMsg *msg);
// Each build's own steps of it: whether a frame is answered and not
// stored, whether a full block stays in the buffer for the stop instead of
// going to the file (both under the channel's record lock), and who is
// told, after the lock, of a stop it asked for.
bool record_frame_ignored(const orz_chan_rec &c);
bool record_block_held(const orz_chan_rec &c);
void record_stop_asked();
void send_indication_response_data(u8 ch);
