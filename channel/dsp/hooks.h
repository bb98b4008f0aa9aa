// The hooks through which the DSP library's receive thread hands answers,
// voice data, the Ethernet link state and drain indications to the voice
// channels. They run on the DSP receive thread, must not wait for the DSP
// and must not keep the message.
#pragma once
#include "dsp/vdl.h"

void vp_gtlReadCB(u32 uiDevId, SGtlMsg *pstMsg);
void mm_fcdHandleAck(u32 uiConnId);
void mm_fcdRxHandle(u32 uiConnId, SGtlMsg *pstMsg);
void mm_drainBufInd(u32 uiConnId);
void check_link_status(u8 state);
