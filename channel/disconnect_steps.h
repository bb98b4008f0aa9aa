// The steps of a disconnect order that end one direction, shared by both
// engines' disconnect_voice.
#pragma once
#include "board/types.h"

// A running recording (on an SRTP channel: in any case) ended once the
// record path has had time to drain, and the channel idled: an SRTP one by
// srtp_idle, any other through VoP mode.
void disconnect_end_record(u8 ch, u8 srtp, void (*srtp_idle)(u8 ch));
// A running playback (on an SRTP channel: in any case) ended, and the
// channel idled as above.
void disconnect_end_play(u8 ch, u8 srtp, void (*srtp_idle)(u8 ch));
