// The hooks through which the DSP library's receive thread hands answers,
// voice data and drain indications to the voice channels. They run on the
// DSP receive thread, must not wait for the DSP and must not keep the
// message.
#pragma once
#include "dsp/vdl_hooks.h"

// Commands written straight to the transport wait for their answer here:
// vp_gtlReadCB copies an answer of the same index, class and function code
// into the waiter's buffer. A waiter is registered before its command is
// written and released by vp_waitFor whatever the outcome.
i32 vp_waitRegister(u8 idx, u8 cls, u16 fc, u8 *answer, u32 answerSize);   // waiter, or -1
i32 vp_waitFor(i32 waiter, i32 ms, u32 *answerLen);   // 0 answered, -1 not in time
// Called by vp_gtlReadCB for every answer message.
void vp_matchWaiters(const SGtlMsg *msg);
