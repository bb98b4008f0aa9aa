// Between the shared part of a full volume's record stop and of the record
// thread (channel/recstart.cpp) and each program's own part (its own file).
#pragma once
#include "board/types.h"

// Each program's own: before the stop, the volume state (bit 0 the first
// volume full, bit 1 the second), or 0 when the program looks only after
// the stop; after the DSP is stopped and the file closed, the volume event
// of the stop (state: what record_full_before_stop gave).
u8 record_full_before_stop(u8 ch);
void record_full_after_stop(u8 ch, u8 type, u16 num, u8 state);
// Shared: the memory LED lit when both volumes are full (state 3).
void record_full_led(u8 state);
// Each program's own: what the record thread does between its start and
// its end.
void record_thread_body();

// Shared: the thread started (named "_RecordMsgThread", running
// record_thread_body), and its sleep until until() is true (never, for
// none) or the switch is cleared by RecordThreadStop.
int record_thread_launch();
void record_thread_sleep(bool (*until)());
