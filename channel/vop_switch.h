// The VoP switch of an SRTP-capable channel in the main engine, which can
// wait for the record path's answer to the channel's next voice indication.
#pragma once
#include "board/types.h"

// With wait 1, first waits up to 100 ms for that answer.
void srtp_set_channel_mode_vop(u8 ch, u8 wait);
// VoP after that answer (as above), then idle.
void vop_idle_answered(u8 ch);
