// The application's hooks of the DSP library: functions the library
// declares and calls and the application defines (the voice channels and
// board control; a test program defines its own). They run on the DSP
// receive thread, must not wait for the DSP and must not keep the message.
#pragma once
#include "dsp/vdl.h"

// Every answer of the DSP.
void vp_gtlReadCB(u32 uiDevId, SGtlMsg *pstMsg);
// A voice frame's acknowledgement, record data and a drain indication of
// a connection.
void mm_fcdHandleAck(u32 uiConnId);
void mm_fcdRxHandle(u32 uiConnId, SGtlMsg *pstMsg);
void mm_drainBufInd(u32 uiConnId);
// The Ethernet link went up (1) or down (0).
void check_link_status(u8 state);
