// The disconnect order (0x43) of both engines: the channel and its IE 26
// found, then each engine's own way with the directions it names.
#pragma once
#include "board/types.h"

// A running recording (on an SRTP channel: in any case) ended once the
// record path has had time to drain, and the channel idled: an SRTP one by
// srtp_idle, any other through VoP mode.
void disconnect_end_record(u8 ch, u8 srtp, void (*srtp_idle)(u8 ch));
// A running playback (on an SRTP channel: in any case) ended, and the
// channel idled as above.
void disconnect_end_play(u8 ch, u8 srtp, void (*srtp_idle)(u8 ch));

// Each engine's own: the directions of an order on channel ch (srtp: its
// SRTP directions) ended; has26 when the order has a well-formed IE 26,
// with its connection index and direction.
void disconnect_directions(u8 ch, u8 srtp, bool has26, u8 index, u8 dir);
