// The parts of a full volume's record stop and of the record thread
// (channel/recstart.cpp) that each program has its own way, in its own file.
#pragma once
#include "board/types.h"

// Before the stop: the volume state (bit 0 the first volume full, bit 1
// the second), or 0 when the program looks only after the stop.
u8 record_full_before_stop(u8 ch);
// After the DSP is stopped and the file closed: the volume event of the
// stop (state: what record_full_before_stop gave).
void record_full_after_stop(u8 ch, u8 type, u16 num, u8 state);
// The record thread sleeps until until() is true (never, for none) or the
// switch is cleared by RecordThreadStop.
void record_thread_sleep(bool (*until)());
// The record thread as either program starts it (shared): named, it runs
// the program's own record_thread_body and ends.
int record_thread_launch();
void record_thread_body();
