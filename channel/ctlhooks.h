// The voice channels' side of what board control asks of them
// (control/upper.h); apps/ binds these.
#pragma once
#include "board/types.h"

// Channel records, per-channel state and the DSP version texts at start-up.
void ch_InitAll();
void ch_RecordVolumeCheck(u8 ch);
// Channels whose recording ch_RecordVolumeCheck is to stop (bit n: channel
// n); the record path tells each stop it asks for, and rings the main loop.
u8 ch_RecordVolumePending();
void ch_RecordStopAsked();
void ch_StatService();
bool ch_StatPending();
void ch_EndOfRegistration(u8 slot, u8 *code);
void ch_Stop(u8 ch);
void ch_LedsOff(u8 ch);
u8 ch_IdleCount();
i32 ch_ConnectedPort(i32 *conid);
void ch_DestroyConnections();
void ch_StatOrder(u8 kind, u16 length, u8 *elements);
void ch_LineStatus(u8 *elements, u16 length);
