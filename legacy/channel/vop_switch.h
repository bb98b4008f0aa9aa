// The VoP switch of an SRTP-capable channel in the older engine.
#pragma once
#include "board/types.h"

// Sets entry 40's mode word to VoP and sends it at once.
void srtp_set_channel_mode_vop(u8 ch);
