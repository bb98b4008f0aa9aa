// The play engine: play orders, the links from one item of a play to the
// next, and the end of a play.
#pragma once
#include "board/types.h"

// Links, on the playback thread: true with the next item open, false when
// the play has ended (then the end of play ran).
bool orz_get_next_ppt_link(u8 ch);
bool orz_get_next_sg_link(u8 ch);
bool orz_get_usr_msg(u8 ch);
void orz_rewind_moh_msg(u8 ch);
// The end of a play on its playback thread: silence, drain, VoP and idle,
// reset, event 164.
void rumo_end_play(u8 ch);
// The end of a play that a stop or a voice-path branch asks for: silence
// (on the playback thread, when one runs), VoP and idle, file closed,
// reset, LED off, with event 164 of (type, num).
void play_stop_end(u8 ch, bool event, u8 type, u16 num);
u8 send_null_data(u8 ch);
void send_null_data_twise(u8 ch);
void voip_drain_playrec_buffer(u8 ch);

struct SSem;
// The drain at a play's end (end_play.cpp). For a play about to start: the
// semaphore the drain indication posts, made and published in the channel
// record (false when it cannot be made; where plays end without a drain,
// none and true). Forgetting clears the record's handle when the play's
// thread goes; the playback frees the semaphore itself.
bool play_drain_prepare(u8 ch, SSem **sem);
void play_drain_forget(u8 ch);
// At the end of a play that ran out: the drain asked for and waited for
// (nothing where plays end without a drain).
void play_end_drain(u8 ch);
// Marks the end of the channel's play for the next play start, which then
// re-enables the transmit channel (nothing where no play start does).
void play_end_mark(u8 ch);
// The play mode's first step: the transmit channel that a marked end left
// disabled is enabled again.
void play_end_resume(u8 ch);
