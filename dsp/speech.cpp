// Speech conversion: a connection's DSP channel transcodes voice records
// that the host sends in parts; converted records are collected into the
// caller's output buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/periph.h"

namespace {

// Input and output run side by side in a conversion, so the request's handler data holds both the
// cursor of the records being sent and the frame of the record being received.
struct SConvWork {
    SPlayCursor stIn;
    SFrame stOut;
};

const char kName[] = "VCORE_ConvertHostSpeechData";

// w is still null when the request ends before state 2 has allocated it. Unlike a recording or a
// play, a conversion has no timer to delete and no start or stop count to lower.
i32 finish(SChnl *ch, SVdlReq *req, i32 st)
{
    SConvWork *w = (SConvWork *)req->pvHdlrData;
    if (w) {
        free(w->stOut.pucBuf);
        w->stOut.pucBuf = nullptr;
    }
    return periph_finish(ch, req, st, kName);
}

i32 send_mode0(SChnl *ch, SVdlReq *req, const SRecPlayParams *p)
{
    req->usReqState = 5;   // its answer comes in state 6
    i32 st = periph_chnl_mode(ch, 0, p);
    return st ? finish(ch, req, st) : 0;
}

// uiUnused is kept, because it measures the caller's output buffer across all converted records.
void reset_out(SFrame *f)
{
    free(f->pucBuf);
    f->pucBuf = nullptr;
    f->uiBufLen = 0;
    f->uiAssembled = 0;
    f->ucNewFrame = 1;
}

// A converted record part from the DSP.
i32 converted_part(SChnl *ch, SVdlReq *req, SGtlMsg *msg, const SRecPlayParams *p, SConvWork *w)
{
    const u16 fc = msp_fc(msg) == 0x9402 ? 0x9402 : 0x9403;
    i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 3, fc);
    if (st != 0) return finish(ch, req, st);
    if (msp_len(msg) <= 16) {
        UT_ErrorLog(1, "Invalid SYNCDAT/SYNCEOF packet recieved\n");
        return 0;   // the next entry is taken in state 4
    }
    SFrame *f = &w->stOut;
    const i32 r = VCORE_HandleFrame(msg, f);
    // The record needs more parts. Stepping the state back keeps the handler in state 3, where
    // both converted parts and answers are taken.
    if (r == -1) {
        req->usReqState--;
        return 0;
    }
    if (r != 0) return finish(ch, req, r);
    const u32 len = f->uiAssembled;
    // An earlier record found no room, so this one is dropped. The state is not stepped back: the
    // next entry passes through 4 and the one after that sends mode 0 from 5.
    if (f->uiUnused == 0) {
        reset_out(f);
        return 0;   // state 4 next, then the stop
    }
    const u32 padded = (len + 3) & ~3u;
    // The space must be larger than the padded record; an exact fit is refused too. With 40 bytes
    // left, a record of 30 is padded to 32, stores a length of 24 and leaves 8, while with 32 left
    // it would be dropped.
    if (f->uiUnused <= padded || len < 8) {
        f->uiUnused = 0;
    } else {
        // The stored length field where recordings keep it.
        msp_put16(f->pucBuf + 6, (u16)(padded - 8));
        std::memcpy(p->pucOut + (p->uiOutLen - f->uiUnused), f->pucBuf, len);
        f->uiUnused -= padded;
    }
    reset_out(f);
    req->usReqState--;
    return 0;
}

} // namespace

i32 VDL_ConvertHostSpeechData(u32 connId, const u8 *in, u32 inLen, u8 inCoding, u8 *out, u32 outLen, u8 outCoding,
                              SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_ConvertHostSpeechData");
    VDL_TRACE(0, 1, "Entered VDL_ConvertHostSpeechData\r\n");
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "VDL_ConvertHostSpeechData:Invalid connection id\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_ConvertHostSpeechData: Device is not up\r\n");
    // Null buffers with a length would be read or written.
    if ((!in && inLen) || (!out && outLen)) return VDL_ERR_NULL_POINTER;
    SVdlReq *req =
        VCORE_NewReq(connId, 0, VCORE_ConvertHostSpeechData, "VDL_ConvertHostSpeechData:No memory avilable\r\n");
    if (!req) return VDL_ERR_NOMEM;
    // The block and the library's copy of the input in one.
    SRecPlayParams *p = (u64)inLen + sizeof(SRecPlayParams) <= 0xFFFFFFFFu
                            ? (SRecPlayParams *)calloc(1, sizeof(SRecPlayParams) + inLen)
                            : nullptr;
    if (!p) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        free(req);
        return VDL_ERR_NOMEM;
    }
    u8 *copy = (u8 *)(p + 1);
    // The guard is needed because an empty input may come with a null pointer, which memcpy does
    // not accept even for zero bytes.
    if (inLen) std::memcpy(copy, in, inLen);
    p->ucMediaHost = 1;
    p->ucFirstCoding = inCoding;
    p->ucSecondCoding = outCoding;
    p->pucBuf = copy;
    p->uiBufLen = inLen;
    // Converted records are written straight into the caller's buffer, so it must stay valid until
    // the request has completed.
    p->pucOut = out;
    p->uiOutLen = outLen;
    req->pvUserData = p;
    i32 r = periph_submit(ch, req, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_ConvertHostSpeechData, Status = %u\r\n", (u32)r);
    return r;
}

i32 VCORE_ConvertHostSpeechData(SChnl *ch, SGtlMsg *msg)
{
    // States: 1 sends mode 2, 2 takes its answer and sends the first part, 3 handles answers and
    // converted parts, 4 lets one message pass, 5 sends mode 0 and 6 takes its answer.
    i32 err = 0;
    SVdlReq *req = periph_enter(ch, kName, &err);
    if (!req) return err;
    SRecPlayParams *p = (SRecPlayParams *)req->pvUserData;
    if (!p || (!msg && req->usReqState != 1)) return finish(ch, req, VDL_ERR_INVALID_PARAM);
    SConvWork *w = (SConvWork *)req->pvHdlrData;
    i32 st;
    switch (req->usReqState) {
    case 1:
        st = periph_chnl_mode(ch, 2, p);
        return st ? finish(ch, req, st) : 0;
    case 2:
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9400);
        if (st != 0) return finish(ch, req, st);
        w = (SConvWork *)calloc(1, sizeof(SConvWork));
        if (!w) return finish(ch, req, VDL_ERR_NOMEM);
        req->pvHdlrData = w;
        // periph_take_record derives its position from uiSpace, so this must hold the full input
        // length before the first call.
        w->stIn.uiSpace = p->uiBufLen;
        w->stOut.uiUnused = p->uiOutLen;
        w->stOut.ucNewFrame = 1;
        if (!periph_take_record(p->pucBuf, p->uiBufLen, &w->stIn, true)) {
            w->stIn.uiSpace = 0;
            return send_mode0(ch, req, p);
        }
        st = periph_send_part(ch, p->pucBuf, &w->stIn);
        return st ? finish(ch, req, st) : 0;
    case 3: {
        if (!w) return finish(ch, req, VDL_ERR_INVALID_PARAM);
        // Two kinds of message arrive in this state: type 3 is converted data from the DSP, type 2
        // its answer to a part that was sent. Only an answer leads to the next input part.
        if (msg->pucFifo && msg->uiFifoLen >= 6 && msp_type(msg) == 3) return converted_part(ch, req, msg, p, w);
        // ucFirst still tells what was sent last: SyncEof (0x9403) when set, SyncDat (0x9402) when
        // clear.
        const i32 answered = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, w->stIn.ucFirst ? 0x9403 : 0x9402);
        if (!w->stIn.ucActive && !periph_take_record(p->pucBuf, p->uiBufLen, &w->stIn, false)) {
            // The input is used up.
            w->stIn.uiSpace = 0;
            return finish(ch, req, answered);
        }
        req->usReqState--;
        st = periph_send_part(ch, p->pucBuf, &w->stIn);
        return st ? finish(ch, req, st) : 0;
    }
    case 4:
        return 0;
    case 5:
        return send_mode0(ch, req, p);
    case 6: {
        // A converted part that was still on its way when mode 0 went out is checked and dropped.
        // Mode 0 is then sent again, and send_mode0 sets the state so that its answer comes back
        // here.
        if (msg->pucFifo && msg->uiFifoLen >= 6 && (msp_fc(msg) == 0x9402 || msp_fc(msg) == 0x9403)) {
            st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 3, msp_fc(msg));
            if (st != 0) return finish(ch, req, st);
            return send_mode0(ch, req, p);
        }
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9400);
        if (st == 0xEEEE) {
            req->usReqState--;
            return 0;
        }
        if (st == 0) {
            // The mode field is shared with recording and playing on this channel, so it is
            // changed under the same lock.
            UT_SemWait(ch->RecPlaySem, -2);
            ch->ucRecPlayMode = 0;
            UT_SemPost(ch->RecPlaySem);
        }
        return finish(ch, req, st);
    }
    default:
        return 0;
    }
}
