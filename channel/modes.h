// Modes of a connected DSP channel: voice over packet, record, play, idle,
// flow control, and the SRTP forms of the VoP and idle switches.
#pragma once
#include "board/types.h"

// Codec byte of the mode words: 6 for codec 4, 8 for codec 18, else 4.
u8 codec_byte(u8 codec);

void set_channel_mode_vop(u8 ch);
void set_channel_to_idle_mode(u8 ch);
void set_channel_mode_to_record(u8 ch);
void set_channel_mode_to_play(u8 ch);
void set_flow_control_enable(u8 ch);
void set_flow_control_disable(u8 ch);
void srtp_set_channel_to_idle_mode(u8 ch);
// An SRTP-capable channel's entry 40 set to VoP with its codec and sent at
// once: the older engine's switch, and the main engine's without a wait
// (vop_switch.h).
void srtp_set_channel_mode_vop(u8 ch);

// Switches a connected channel into recording (enable, frame counter,
// flow control, record mode, record gain); the SRTP form: flow control
// and record mode.
void mm_set_channel_record(u8 ch);
void mm_set_channel_record_srtp(u8 ch);

// Called by the record path after it answered a voice indication of the
// channel: wakes a VoP switch waiting for it (vop_switch.cpp; only where
// the switch can wait, VMB_PROFILE_VOP_WAITS_ANSWER).
void mode_indication_answered(u8 ch);
