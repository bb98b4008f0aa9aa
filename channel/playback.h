// The playback of a channel: one thread per playing channel, paced by the
// DSP's acknowledgements, and the one end of every play.
#pragma once
#include "board/types.h"

// Ends the channel's play as its stop does and waits (bounded) until its
// playback thread has left: with event, one 164 of (type, num) unless the
// play already ends by itself, which then reports its own. Without a
// playing thread it closes the file, resets the channel and (with event)
// answers 164. No drain is requested.
void play_halt(u8 ch, bool event, u8 type, u16 num);
// play_halt in two halves, so that several channels end at once: the
// request wakes the channel's playback thread (true when one plays), the
// wait lets it finish (bounded).
bool play_halt_request(u8 ch, bool event, u8 type, u16 num);
void play_halt_wait(u8 ch);
// The end play_halt gives, without waiting: a playing thread is told to
// end and sends its silence and its 164 itself while the caller goes on;
// without one the end runs here.
void play_end(u8 ch, bool event, u8 type, u16 num);
// True while the channel's playback thread is ending its play (asked to,
// or by itself).
bool play_ending(u8 ch);

// Playback thread side, used by the play engine's links and end.
u8 send_synceof_data(u8 ch, u16 len);
u8 send_synceof_frag_data(u8 ch, u16 len);
// Waits for the DSP's acknowledgement of the last data command (ms, -2 no
// limit); false when none came in time.
bool play_wait_ack(u8 ch, i32 ms);
void mm_fcdTX_reset(u8 ch);
// True when no playback thread of the channel runs (reaped or not).
bool playback_idle(u8 ch);
// The library refused a data command of the current play (no DSP
// connection): no acknowledgement will come.
bool play_refused(u8 ch);
u8 mm_fcdTX(u8 ch);
