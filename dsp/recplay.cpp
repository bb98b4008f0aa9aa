// The library's own recording and playing on a connection's channel: voice
// records collected from the DSP or sent to it in parts, bounded by a
// duration timer and ended by the stop calls.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/periph.h"

// The terminator stops the timer in the second word of the block.
static_assert(offsetof(SRecPlayParams, pstTimer) == sizeof(void *), "timer must be the block's second word");

namespace {

// The first part of a record carries a 12-byte header and later parts an 8-byte one, so both sizes
// give the same message total: 240 + 12 = 244 + 8 = 252.
constexpr u32 HDR = 8, FIRST_PART = 240, LATER_PART = 244;

// Rounds up to a multiple of 4: 25 becomes 28, and 28 stays 28.
u32 pad4(u32 n) { return (n + 3) & ~3u; }

// A positive d is added in full, while zero or a negative d takes off exactly one and stops at
// zero. Callers may therefore take off a stop that was never counted. The lock is taken here, so
// don't call this while holding RecPlaySem.
void count_add(SChnl *ch, u32 *cnt, i32 d)
{
    UT_SemWait(ch->RecPlaySem, -2);
    if (d > 0) *cnt += (u32)d;
    else if (*cnt) (*cnt)--;
    UT_SemPost(ch->RecPlaySem);
}

// The handlers record here what the DSP has confirmed: 1 while recording, 2 while playing, 0 after
// a stop. A stop call acts on a running request only when this value matches the handler's own
// mode.
void set_mode(SChnl *ch, u8 mode)
{
    UT_SemWait(ch->RecPlaySem, -2);
    ch->ucRecPlayMode = mode;
    UT_SemPost(ch->RecPlaySem);
}

// Frees the timer before the block that holds its pointer. The end of a request has already
// cleared pstTimer, so a timer deleted there is not passed on a second time. A play's copied
// records lie in the same allocation and go with it.
void free_params(void *p)
{
    SRecPlayParams *b = (SRecPlayParams *)p;
    if (!b) return;
    UT_DeleteTimer(b->pstTimer);
    free(b);
}

// The DSP coding of a codec the device supports, or -1.
i32 dsp_coding(const SChnl *ch, u32 codec)
{
    // The range test comes before the table access, because astCodec is indexed with the caller's
    // value. The code is cut to 8 bits, so a negative result can only mean a refusal.
    const SDeviceConfig *cfg = DMGR_GetVDLDeviceConfig(ch->pstDevice->ucDevType);
    if (!cfg || codec > 31 || !cfg->astCodec[codec].ucSupported) return -1;
    return (u8)cfg->astCodec[codec].usMspCode;
}

// The channel side's coding: by the TDM law for the TDM source, else the
// connection's current codec.
u8 channel_coding(const SChnl *ch, u8 source)
{
    const SVoipParams *vp = (const SVoipParams *)ch->pvChnlParams;
    const SDeviceConfig *cfg = DMGR_GetVDLDeviceConfig(ch->pstDevice->ucDevType);
    if (!cfg) return 0;
    u32 codec = 0;
    // For source 1 a set option byte 7 picks table entry 0; a clear one, or missing parameters,
    // picks entry 8. For the other sources a current codec of 32 or more falls back to entry 0,
    // which keeps the index inside the table.
    if (source == 1) codec = (vp && vp->aucVceOpt[7]) ? 0 : 8;
    else codec = vp && vp->ucCurCodec < 32 ? vp->ucCurCodec : 0;
    return (u8)cfg->astCodec[codec].usMspCode;
}

// The length is tested first because the function code is read from the message buffer. 0x9402
// carries a part of a record (SyncDat) and 0x9403 its last part (SyncEof).
bool is_data_msg(const SGtlMsg *m)
{
    if (!m || !m->pucFifo || m->uiFifoLen < 6) return false;
    const u16 fc = msp_fc(m);
    return fc == 0x9402 || fc == 0x9403;
}

// Call checks shared by the two start calls; 0 or the refusal.
i32 start_checks(const char *name, u32 connId, u8 host, u8 coding, u8 source, bool haveTarget, SChnl **out)
{
    if (!haveTarget) {
        UT_ErrorLog(0, "%s:Pointer to buffer and frame handler function both are NULL\r\n", name);
        return VDL_ERR_INVALID_PARAM;
    }
    if (host > 1) {
        UT_ErrorLog(0, "%s:Invalid MediaHost %d\r\n", name, host);
        return VDL_ERR_INVALID_PARAM;
    }
    if (source < 1 || source > 3) {
        UT_ErrorLog(0, "%s:Invalid Source type %d\r\n", name, source);
        return VDL_ERR_INVALID_PARAM;
    }
    // The connection must be found before the device test and the codec lookup, which both go
    // through ch->pstDevice. *out is written only when every check has passed.
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "%s:Invalid connection id\r\n", name);
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "%s: Device is not up\r\n", name);
    // dsp_coding would refuse this value too; the separate test gives an out-of-range number its
    // own log line, apart from a codec the device lacks.
    if (coding > 31) {
        UT_ErrorLog(0, "%s:Invalid coding scheme %d\r\n", name, coding);
        return VDL_ERR_INVALID_PARAM;
    }
    if (dsp_coding(ch, coding) < 0) {
        UT_ErrorLog(0, "%s:Invalid coding type for device\r\n", name);
        return VDL_ERR_INVALID_PARAM;
    }
    *out = ch;
    return 0;
}

i32 stop_checks(const char *name, u32 connId, SChnl **out)
{
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "%s:Invalid connection id\r\n", name);
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "%s: Device is not up\r\n", name);
    *out = ch;
    return 0;
}

// A stop of a recording or a playing: counted against the starts under the
// channel's lock, and refused when none is left to stop.
i32 stop_one(const char *name, u32 connId, u32 SChnl::*stopCnt, u32 SChnl::*startCnt, const char *noneLine,
             i32 noneErr)
{
    SChnl *ch = nullptr;
    i32 r = stop_checks(name, connId, &ch);
    if (r != 0) return r;
    UT_SemWait(ch->RecPlaySem, -2);
    // With one start and no stop, 0 < 1 lets the call through and the count becomes 1; a second
    // stop sees 1 < 1 and is refused. Test and increment share one hold of the lock, so two
    // callers can't both take the last start.
    const bool running = ch->*stopCnt < ch->*startCnt;
    if (running) (ch->*stopCnt)++;
    UT_SemPost(ch->RecPlaySem);
    if (!running) {
        UT_ErrorLog(0, "%s", noneLine);
        return noneErr;
    }
    // Nothing is sent to the DSP here. The start request's handler finds the raised count at its
    // next entry and winds the request down itself.
    VDL_TRACE(0, 1, "Exiting %s, Status = %u\r\n", name, 0u);
    return 0;
}

// Only the launch comes without an answer.
bool unusable(const SVdlReq *req, const SGtlMsg *msg) { return (!msg && req->usReqState != 1) || !req->pvUserData; }

// --------------------------------------------------------- recording
// The end of a recording or a playing: its duration timer goes first, then
// the recording's frame buffer; a stopped one takes its stop and its start
// off the channel's counts.
static i32 finish_common(SChnl *ch, SVdlReq *req, i32 st, SFrame *frame, u32 *stopCnt,
                         u32 *startCnt, const char *name)
{
    // The pointer is cleared after the delete because the block outlives this call and free_params
    // looks at the same field.
    SRecPlayParams *p = (SRecPlayParams *)req->pvUserData;
    if (p) {
        UT_DeleteTimer(p->pstTimer);
        p->pstTimer = nullptr;
    }
    // Only the record buffer is released here; the SFrame itself stays in pvHdlrData.
    if (frame) {
        free(frame->pucBuf);
        frame->pucBuf = nullptr;
    }
    // A request that ended by itself has no stop to take off, and the floor in count_add covers
    // that: 1 start and 0 stops become 0 and 0, just as 1 and 1 do.
    if (st == 0) {
        count_add(ch, stopCnt, -1);
        count_add(ch, startCnt, -1);
    }
    return periph_finish(ch, req, st, name);
}

// In a recording pvHdlrData holds an SFrame, or null until the first data message has arrived.
i32 rec_finish(SChnl *ch, SVdlReq *req, i32 st)
{
    return finish_common(ch, req, st, (SFrame *)req->pvHdlrData, &ch->uiStopRecCnt, &ch->uiStartRecCnt,
                         "VCORE_StartRecording");
}

// Prepares the frame for the next record. uiUnused is left alone on purpose: it counts the space
// left in the caller's buffer over the whole recording, not in this frame.
void reset_frame(SFrame *f)
{
    free(f->pucBuf);
    f->pucBuf = nullptr;
    f->uiBufLen = 0;
    f->uiAssembled = 0;
    f->ucNewFrame = 1;
}

// One data message of the data phase; the handler's return.
i32 rec_data(SChnl *ch, SVdlReq *req, SGtlMsg *msg, SRecPlayParams *p)
{
    const u16 fc = msp_fc(msg) == 0x9402 ? 0x9402 : 0x9403;
    i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 3, fc);
    if (st != 0) return rec_finish(ch, req, st);
    VCORE_SendDataInd(ch, fc);
    // periph_enter steps the state at every entry, so taking one off here (4 to 3) brings the next
    // message back to state 4. This is done before the early returns below, which rely on it.
    req->usReqState--;   // the data phase stays
    SFrame *f = (SFrame *)req->pvHdlrData;
    if (!f) {
        if (msp_len(msg) <= 16) {
            UT_ErrorLog(1, "Invalid SYNCDAT/SYNCEOF packet recieved\n");
            return 0;
        }
        f = (SFrame *)calloc(1, sizeof(SFrame));
        if (!f) return rec_finish(ch, req, VDL_ERR_NOMEM);
        // The free space also gives the write position: the next record goes to uiBufLen -
        // uiUnused, which is 0 at the start.
        f->uiUnused = p->uiBufLen;   // space left
        f->ucNewFrame = 1;
        req->pvHdlrData = f;
    }
    const i32 r = VCORE_HandleFrame(msg, f);
    // -1 means that the record is not complete yet, so the handler waits for its next part.
    if (r == -1) return 0;
    if (r != 0) return rec_finish(ch, req, r);
    const u32 len = f->uiAssembled;
    // This branch has to come before the test for a full buffer. With a frame handler uiBufLen is
    // 0, so uiUnused is 0 from the start and the recording would otherwise end at its first
    // record.
    if (p->pfnFrame) {
        // The record's buffer is freed as soon as the callback returns, so the callback must copy
        // whatever it wants to keep.
        p->pfnFrame(ch->uiConnId, 0, 0, f->pucBuf, len, req->uiReqId);
        reset_frame(f);
        return 0;
    }
    // The buffer was marked full by an earlier record, so this one is dropped. State 4 becomes 5
    // at the next entry, and that entry sends the stop.
    if (f->uiUnused == 0) {
        UT_StopTimer(p->pstTimer);
        reset_frame(f);
        req->usReqState = 4;   // the next entry stops the recording
        return 0;
    }
    const u32 padded = pad4(len);
    // A record that would fill the space exactly is refused as well: with 28 bytes left, a padded
    // length of 28 is dropped and the buffer counts as full. Records shorter than their 8-byte
    // header end the storing in the same way.
    if (f->uiUnused <= padded || len < HDR) {
        f->uiUnused = 0;
    } else {
        // The stored length covers the padding but not the header, so that a later play can step
        // from record to record. A record of 25 bytes is padded to 28 and stores 20;
        // periph_take_record adds 8 and moves on by 28. Only the 25 real bytes are copied, and the
        // 3 pad bytes keep what the caller's buffer held.
        msp_put16(f->pucBuf + 6, (u16)(padded - HDR));
        std::memcpy(p->pucBuf + (p->uiBufLen - f->uiUnused), f->pucBuf, len);
        f->uiUnused -= padded;
    }
    reset_frame(f);
    return 0;
}

// The stop: channel back to mode 0, its answer taken in state 6.
i32 rec_stop(SChnl *ch, SVdlReq *req, SRecPlayParams *p)
{
    req->usReqState = 5;
    i32 st = periph_chnl_mode(ch, 0, p);
    return st ? rec_finish(ch, req, st) : 0;
}

// --------------------------------------------------------------- play
i32 play_finish(SChnl *ch, SVdlReq *req, i32 st)
{
    // No frame is passed, because a play keeps an SPlayCursor in pvHdlrData and reading that as an
    // SFrame would free a wild pointer.
    return finish_common(ch, req, st, nullptr, &ch->uiStopPlayCnt, &ch->uiStartPlayCnt,
                         "VCORE_StartPlaying");
}

i32 play_stop(SChnl *ch, SVdlReq *req, SRecPlayParams *p)
{
    // The next entry steps this to 5, where the answer to mode 0 is taken.
    req->usReqState = 4;
    i32 st = periph_chnl_mode(ch, 0, p);
    return st ? play_finish(ch, req, st) : 0;
}

// The stop answer: a late part answer sends mode 0 again and waits.
i32 stop_answer(SChnl *ch, SVdlReq *req, SGtlMsg *msg, SRecPlayParams *p, u8 partType,
                i32 (*fin)(SChnl *, SVdlReq *, i32))
{
    // partType is the message type expected of a late part: 3 for data the DSP recorded, 2 for its
    // answer to a part that was played.
    if (is_data_msg(msg)) {
        i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, partType, msp_fc(msg));
        if (st != 0) return fin(ch, req, st);
        req->usReqState--;
        st = periph_chnl_mode(ch, 0, p);
        return st ? fin(ch, req, st) : 0;
    }
    i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9400);
    // 0xEEEE is the duration timer's notice. The stop is already under way, so the notice is
    // passed over and the state held for the real answer.
    if (st == 0xEEEE) {
        req->usReqState--;
        return 0;
    }
    // The channel counts as idle only once the DSP has confirmed mode 0; after a failed answer the
    // old mode stays recorded.
    if (st == 0) set_mode(ch, 0);
    return fin(ch, req, st);
}

} // namespace

// ------------------------------------------------------ shared pieces
i32 periph_chnl_mode(SChnl *ch, u8 mode, const SRecPlayParams *p)
{
    // Bytes not set here go out as zero. Recording puts the channel's coding first and the
    // caller's second, and playing does the reverse, so the mode command's layout stays the same
    // for both.
    u8 o[16] = {};
    o[0] = p->ucMediaHost;
    o[1] = p->ucFirstCoding;
    o[2] = p->ucSecondSel;
    o[3] = p->ucThirdSel;
    o[12] = p->ucSecondCoding;
    return VCORE_SetChnlMode(ch, mode, o);
}

bool periph_take_record(const u8 *buf, u32 bufLen, SPlayCursor *c, bool first)
{
    // The position follows from the space left, so the caller must set uiSpace to bufLen before
    // the first call. In a buffer of 100 bytes a first record of 28 leaves 72, and the next one is
    // read at 100 - 72 = 28.
    const u32 at = first ? 0 : bufLen - c->uiSpace;
    if (!first && c->uiSpace < HDR) return false;
    // bufLen is compared with HDR first, because bufLen - HDR would wrap around for a shorter
    // buffer.
    if (bufLen < HDR || at > bufLen - HDR) return false;
    const u32 len = (u32)msp_get16(buf + at + 6) + HDR;
    if (!first) VDL_TRACE(1, 1, "BufferLen = %d\n", len);
    // A record that runs past the buffer ends the play, as does a later one with nothing but a
    // header. The cursor is changed only below this point, so a false result leaves it as it was.
    if (c->uiSpace < len || (!first && len == HDR)) return false;
    c->uiSpace -= len;
    c->uiPos = at;
    c->uiRest = len;
    c->ucFirst = 1;
    c->ucActive = 1;
    return true;
}

i32 periph_send_part(SChnl *ch, const u8 *buf, SPlayCursor *c)
{
    SDataDesc d{};
    // The extended header goes with a record's first part only, so the flag is read before the
    // code below changes it.
    d.ucExtHdr = c->ucFirst;
    d.pucData = buf + c->uiPos;
    // A rest of up to 240 bytes goes out as the closing SyncEof. A record of 500 bytes is sent as
    // 240, 244 and 16; one of 200 bytes is a single SyncEof.
    if (c->uiRest > FIRST_PART) {
        const u32 n = c->ucFirst ? FIRST_PART : (c->uiRest < LATER_PART ? c->uiRest : LATER_PART);
        VDL_TRACE(1, 1, "StartPlaying:Sending SyncDat Command\n");
        VDL_TRACE(1, 1, "Len in Frame = %d Hdr = %d SizeLeft = %d\n", c->uiRest, c->ucFirst ? 12 : 8, c->uiSpace);
        d.uiLen = n;
        c->uiPos += n;
        c->uiRest -= n;
        c->ucFirst = 0;
        return VCORE_SendData(ch, 0x9402, &d);
    }
    VDL_TRACE(1, 1, "StartPlaying:Sending SyncEof Command\n");
    d.uiLen = c->uiRest;
    // Besides preparing the next record, ucFirst tells the handlers which answer is due: set means
    // that a SyncEof was sent (0x9403), clear a SyncDat (0x9402).
    c->ucFirst = 1;
    c->ucActive = 0;
    c->uiRest = 0;
    return VCORE_SendData(ch, 0x9403, &d);
}

// ------------------------------------------------------------- calls
i32 VDL_StartRecording(u32 connId, u8 host, u8 coding, u8 source, u32 seconds, u8 *buf, u32 bufLen,
                       PFN_VDL_FRAME_HDLR frame, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_StartRecording");
    VDL_TRACE(0, 1, "Entered VDL_StartRecording\r\n");
    SChnl *ch = nullptr;
    i32 r = start_checks("VDL_StartRecording", connId, host, coding, source, buf || frame, &ch);
    if (r != 0) return r;
    // Counted before the request is queued, so that a stop call is accepted even while the
    // recording is still waiting for its turn.
    count_add(ch, &ch->uiStartRecCnt, 1);
    SVdlReq *req = VCORE_NewReq(connId, 0, VCORE_StartRecording, "VDL_StartRecording:No memory avilable\r\n");
    if (!req) return VDL_ERR_NOMEM;
    SRecPlayParams *p = (SRecPlayParams *)calloc(1, sizeof(SRecPlayParams));
    STimer *t = p ? UT_CreateTimer() : nullptr;
    if (!p || !t) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        free(p);
        free(req);
        return VDL_ERR_NOMEM;
    }
    p->ucMediaHost = host;
    // In a recording the first coding is the channel's and the second the one the caller wants;
    // the source goes into the third selector. VDL_StartPlaying fills these fields the other way
    // round.
    p->ucFirstCoding = channel_coding(ch, source);
    p->ucSecondSel = 0;
    p->ucThirdSel = source;
    p->pstTimer = t;
    p->uiSeconds = seconds;
    p->ucSecondCoding = (u8)dsp_coding(ch, coding);
    // Records go to the frame handler when there is one.
    p->pucBuf = frame ? nullptr : buf;
    p->uiBufLen = frame ? 0 : bufLen;
    p->pfnFrame = frame;
    req->pvUserData = p;
    r = periph_submit(ch, req, vreq, free_params);
    VDL_TRACE(0, 1, "Exiting VDL_StartRecording, Status = %u\r\n", (u32)r);
    return r;
}

i32 VDL_StartPlaying(u32 connId, u8 host, u8 coding, u8 source, u32 seconds, const u8 *buf, u32 bufLen,
                     SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_StartPlaying");
    VDL_TRACE(0, 1, "Entered VDL_StartPlaying\r\n");
    SChnl *ch = nullptr;
    i32 r = start_checks("VDL_StartPlaying", connId, host, coding, source, buf != nullptr, &ch);
    if (r != 0) return r;
    count_add(ch, &ch->uiStartPlayCnt, 1);
    SVdlReq *req = VCORE_NewReq(connId, 0, VCORE_StartPlaying, "VDL_StartPlaying:No memory avilable\r\n");
    if (!req) return VDL_ERR_NOMEM;
    // The block and the library's copy of the caller's records in one.
    SRecPlayParams *p = (u64)bufLen + sizeof(SRecPlayParams) <= 0xFFFFFFFFu
                            ? (SRecPlayParams *)calloc(1, sizeof(SRecPlayParams) + bufLen)
                            : nullptr;
    STimer *t = p ? UT_CreateTimer() : nullptr;
    if (!p || !t) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        free(p);
        free(req);
        return VDL_ERR_NOMEM;
    }
    // The copied records start right behind the block. The handler reads only this copy, so the
    // caller may reuse its buffer once the call has returned.
    u8 *copy = (u8 *)(p + 1);
    std::memcpy(copy, buf, bufLen);
    p->ucMediaHost = host;
    p->ucFirstCoding = (u8)dsp_coding(ch, coding);
    p->ucSecondSel = source;
    p->ucThirdSel = 0;
    p->pstTimer = t;
    p->uiSeconds = seconds;
    p->ucSecondCoding = channel_coding(ch, source);
    p->pucBuf = copy;
    p->uiBufLen = bufLen;
    req->pvUserData = p;
    r = periph_submit(ch, req, vreq, free_params);
    VDL_TRACE(0, 1, "Exiting VDL_StartPlaying, Status = %u\r\n", (u32)r);
    return r;
}

i32 VDL_StopRecording(u32 connId)
{
    VDL_CHECK_INIT("VDL_StopRecording");
    VDL_TRACE(0, 1, "Entered VDL_StopRecording\r\n");
    // Success means that the stop was counted, not that the recording has ended; the end shows in
    // the completion of the start request.
    return stop_one("VDL_StopRecording", connId, &SChnl::uiStopRecCnt, &SChnl::uiStartRecCnt,
                    "VDL_StopRecording: No start recording called w.r.t. to stop recording\r\n",
                    VDL_ERR_NO_RECORDING);
}

i32 VDL_StopPlaying(u32 connId)
{
    VDL_CHECK_INIT("VDL_StopPlaying");
    VDL_TRACE(0, 1, "Entered VDL_StopPlaying\r\n");
    return stop_one("VDL_StopPlaying", connId, &SChnl::uiStopPlayCnt, &SChnl::uiStartPlayCnt,
                    "VDL_StopPlaying: No Start_Playing called w.r.t. to stop playing\r\n", VDL_ERR_NO_PLAYING);
}

// ---------------------------------------------------------- handlers
i32 VCORE_StartRecording(SChnl *ch, SGtlMsg *msg)
{
    // States: 1 sends flow control, 2 takes its answer and sends mode 1, 3 takes that answer and
    // starts the timer, 4 collects data, 5 sends mode 0 and 6 takes its answer. A return of 0
    // without a finish leaves the request waiting for the next message.
    i32 err = 0;
    SVdlReq *req = periph_enter(ch, "VCORE_StartRecording", &err);
    if (!req) return err;
    if (unusable(req, msg)) return rec_finish(ch, req, VDL_ERR_INVALID_PARAM);
    SRecPlayParams *p = (SRecPlayParams *)req->pvUserData;
    const bool stop = ch->uiStopRecCnt != 0;
    // State 6 is left out because mode 0 has already been sent by then. A stop that comes before
    // the DSP has confirmed mode 1 is handled in states 1 to 3 below.
    if (stop && ch->ucRecPlayMode == 1 && req->usReqState != 6) {
        // A stop call while recording: the DSP goes back to mode 0 and the
        // answer to that ends the request.
        UT_StopTimer(p->pstTimer);
        if (is_data_msg(msg)) {
            i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 3, msp_fc(msg));
            if (st != 0) return rec_finish(ch, req, st);
        }
        return rec_stop(ch, req, p);
    }
    i32 st;
    switch (req->usReqState) {
    case 1:
        // Stopped before anything was sent, so the request ends well without touching the DSP.
        if (stop) return rec_finish(ch, req, 0);
        st = VCORE_SetFlowControl(ch);
        return st ? rec_finish(ch, req, st) : 0;
    case 2:
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9404);
        // A stop seen here ends the request with status 0, since the channel mode has not been
        // changed yet.
        if (st != 0 || stop) return rec_finish(ch, req, st);
        st = periph_chnl_mode(ch, 1, p);
        return st ? rec_finish(ch, req, st) : 0;
    case 3:
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9400);
        if (st != 0) return rec_finish(ch, req, st);
        set_mode(ch, 1);
        if (stop) return rec_stop(ch, req, p);
        UT_StartTimer(p->pstTimer, (i32)p->uiSeconds, VCORE_RecPlayTerminator, ch);
        return 0;
    case 4:
        // msg can't be null here, because unusable() lets a missing message through only in state
        // 1. A message without a buffer comes from the timer rather than the DSP.
        if (!msg->pucFifo) {
            // The duration is over.
            st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 3, 0x9403);
            if (st == 0xEEEE) return rec_stop(ch, req, p);
            return rec_finish(ch, req, st);
        }
        return rec_data(ch, req, msg, p);
    case 5:
        return rec_stop(ch, req, p);
    case 6:
        return stop_answer(ch, req, msg, p, 3, rec_finish);
    default:
        return 0;
    }
}

i32 VCORE_StartPlaying(SChnl *ch, SGtlMsg *msg)
{
    // States: 1 sends mode 2, 2 takes its answer and sends the first part, 3 takes each part's
    // answer and sends the next, and 5 takes the answer to the mode 0 sent by play_stop.
    i32 err = 0;
    SVdlReq *req = periph_enter(ch, "VCORE_StartPlaying", &err);
    if (!req) return err;
    if (unusable(req, msg)) return play_finish(ch, req, VDL_ERR_INVALID_PARAM);
    SRecPlayParams *p = (SRecPlayParams *)req->pvUserData;
    if (ch->uiStopPlayCnt != 0 && ch->ucRecPlayMode == 2 && req->usReqState != 5) {
        UT_StopTimer(p->pstTimer);
        if (is_data_msg(msg)) {
            // stop_answer takes one off the state after a late part answer. Starting it from 5
            // leaves 4, so the next entry is in state 5 again.
            req->usReqState = 5;
            return stop_answer(ch, req, msg, p, 2, play_finish);
        }
        return play_stop(ch, req, p);
    }
    SPlayCursor *c = (SPlayCursor *)req->pvHdlrData;
    i32 st;
    switch (req->usReqState) {
    case 1:
        st = periph_chnl_mode(ch, 2, p);
        return st ? play_finish(ch, req, st) : 0;
    case 2:
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9400);
        if (st != 0) return play_finish(ch, req, st);
        set_mode(ch, 2);
        UT_StartTimer(p->pstTimer, (i32)p->uiSeconds, VCORE_RecPlayTerminator, ch);
        c = (SPlayCursor *)calloc(1, sizeof(SPlayCursor));
        if (!c) return play_finish(ch, req, VDL_ERR_NOMEM);
        req->pvHdlrData = c;
        c->uiSpace = p->uiBufLen;
        // Without one whole record at the start there is nothing to play, so the channel goes
        // straight back to mode 0.
        if (!periph_take_record(p->pucBuf, p->uiBufLen, c, true)) {
            c->uiSpace = 0;
            UT_StopTimer(p->pstTimer);
            return play_stop(ch, req, p);
        }
        st = periph_send_part(ch, p->pucBuf, c);
        return st ? play_finish(ch, req, st) : 0;
    case 3:
        if (!c) return play_finish(ch, req, VDL_ERR_INVALID_PARAM);
        // ucFirst still describes the part sent last, so this check must come before the next part
        // is taken or sent.
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, c->ucFirst ? 0x9403 : 0x9402);
        if (st == 0xEEEE) {
            VDL_TRACE(1, 1, "StartPlaying:VDL_IND_STOP_REC_PLAY\n");
            return play_stop(ch, req, p);
        }
        // A new record is taken only after the SyncEof of the current one; until then ucActive
        // stays set and the next part comes from the same record.
        if (!c->ucActive && !periph_take_record(p->pucBuf, p->uiBufLen, c, false)) {
            c->uiSpace = 0;
            UT_StopTimer(p->pstTimer);
            return play_stop(ch, req, p);
        }
        // Holds the handler in state 3, one entry for each part sent.
        req->usReqState--;
        st = periph_send_part(ch, p->pucBuf, c);
        return st ? play_finish(ch, req, st) : 0;
    case 4:
        return play_stop(ch, req, p);
    case 5:
        return stop_answer(ch, req, msg, p, 2, play_finish);
    default:
        return 0;
    }
}
