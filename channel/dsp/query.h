// Queries written straight to the DSP transport, past the library's
// request engine, whose answers the response hook hands back: each caller
// waits on its own record at most 2 s.
#pragma once
#include <semaphore.h>

#include "board/types.h"

struct SAvlTree;
struct SGtlMsg;

// Creates the tree once (start-up); false when it cannot.
bool vdl_createWaitTree();

// The DSP's version texts, kept from every 0x0025 answer by the DSP's
// receive thread (empty until one); set_dsp_codes replaces all three (at
// most 31 characters each).
const char *dsp_msp_code();
const char *dsp_spu_code();
const char *dsp_t38_code();
void set_dsp_codes(const char *msp, const char *spu, const char *t38);

// Room for one answer command (its length byte is at most 255).
constexpr u32 VDL_ANSWER_MAX = 256;

// Builds the command (class, type, channel id, function code, parameter
// words) and waits for its answer; on 0 the answer is decoded into out by
// function code (see query.cpp). 0 answered; -1 no memory or no answer in
// 2 s; -3 the transport refused the write; -4 a query of the same index
// and function code is waiting.
i32 vdl_sendPassThruData(u32 devId, u8 cls, u8 type, u16 chnl, u16 fc, const u16 *params, u16 count, void *out);

// The response hook's work on one message: the version texts, DSP alerts
// and error answers as alarms, and the answers of waiting queries.
void vdl_takeResponse(SGtlMsg *m);

// Waits on a semaphore at most ms milliseconds (-2 without limit), on the
// monotonic clock; 0 posted, -1 time-out or a null semaphore.
i32 vdl_semWaitMS(sem_t *sem, i32 ms);

// The millisecond part of the wall clock, and an interval across a wrap.
u32 RTC_RetrieveMS();
u32 RTC_GetInterval(u32 start, u32 end, u32 wrap);

// Parameter index of an answer command (offset 8 + 2 * index); -1 when
// the answer's length byte does not hold it.
i32 vdl_getRespondedPara(const u8 *answer, u32 index, u16 *value);

// Copies the field after the (n+1)-th delimiter into field; its length.
u32 vdl_btVersionDelimiter(const char *text, char delimiter, u32 n, char *field);
