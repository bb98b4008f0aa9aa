// Request engine: per-channel request queues, the sender that numbers
// commands and arms the response timer, completion, and the channel
// records' set-up and tear-down.
#include <cstdlib>
#include <cstring>

#include "dsp/vdl_priv.h"

// ------------------------------------------------------ handler lock
// A thread that already holds a channel's handler lock (a completion
// callback that calls the library again) does not take it a second time.
namespace {
// The request whose launch step runs on this thread right now: its caller
// takes the status from the call's result, so no callback is made for it.
thread_local const SVdlReq *tl_launching;
thread_local SChnl *tl_held[8];
thread_local u32 tl_depth;

bool holds_hdlr(const SChnl *ch)
{
    for (u32 i = 0; i < tl_depth; i++)
        if (tl_held[i] == ch) return true;
    return false;
}
} // namespace

bool vcore_hdlr_lock(SChnl *ch)
{
    if (holds_hdlr(ch) || tl_depth >= 8) return false;
    UT_SemWait(ch->HdlrSem, -2);
    tl_held[tl_depth++] = ch;
    return true;
}

// A launch nested in a handler takes the lock only when it is free:
// waiting for it could close a cycle with a thread that holds it and
// launches on this thread's channel. A launch that holds no handler lock
// closes no such cycle and waits for the lock: the receive side often still
// ends the previous request in its handler, and a step that ran beside it
// could have its answer handled before it has set its next state. The wait
// is bounded, since a completion callback may wait for a lock of the
// caller's.
static bool vcore_hdlr_trylock(SChnl *ch)
{
    enum { LAUNCH_WAIT_MS = 500 };
    if (holds_hdlr(ch) || tl_depth >= 8) return false;
    if (UT_SemWait(ch->HdlrSem, tl_depth == 0 ? LAUNCH_WAIT_MS : 0) != 0) return false;
    tl_held[tl_depth++] = ch;
    return true;
}

// A lock whose channel was closed by its holder meanwhile is gone already.
static void drop_held(const SChnl *ch)
{
    for (u32 i = 0; i < tl_depth; i++)
        if (tl_held[i] == ch) {
            for (u32 j = i + 1; j < tl_depth; j++) tl_held[j - 1] = tl_held[j];
            tl_depth--;
            return;
        }
}

void vcore_hdlr_unlock(SChnl *ch, bool taken)
{
    if (!taken || !holds_hdlr(ch)) return;
    drop_held(ch);
    UT_SemPost(ch->HdlrSem);
}

// ------------------------------------------------------------ counters
void VCORE_StatAdd(u32 *counter, i32 delta)
{
    if (vdl_stats().pstSem) UT_SemWait(vdl_stats().pstSem, -2);
    *counter += (u32)delta;
    if (vdl_stats().pstSem) UT_SemPost(vdl_stats().pstSem);
}

i32 VCORE_Init()
{
    vcore_set_event_callback(nullptr);
    return 0;
}

i32 VCORE_Close()
{
    vcore_set_event_callback(nullptr);
    return 0;
}

// --------------------------------------------------------- processing
i32 VCORE_ProcessRequest(SChnl *ch, SVdlReq *req)
{
    if (!ch) {
        UT_ErrorLog(1, "Exiting VCORE_ProcessRequest:..Channel structure pointer is NULL");
        return VDL_ERR_INVALID_PARAM;
    }
    VDL_TRACE(1, 1, "Entered VCORE_ProcessRequest (pfnReqHdlr = 0x%x,Conn = 0x%X, Chnl = 0x%X ReqID %d)",
              req ? (u32)(uintptr_t)req->pfnReqHdlr : 0u, ch->uiConnId, ch->usMSPChnlId, req ? req->uiReqId : 0u);
    UT_SemWait(ch->ReqListSem, -2);
    if (req && req->pfnReqHdlr != vdl_destroy_handler() && ch->ucChnlState == 3) {
        UT_SemPost(ch->ReqListSem);
        return VDL_ERR_CHNL_DESTROYING;
    }
    if (!ch->pstReqList) ch->pstReqList = UT_CreateList();
    if (!ch->pstReqList) {
        UT_SemPost(ch->ReqListSem);
        return VDL_ERR_NOMEM;
    }
    const bool busy = !UT_IsListEmpty(ch->pstReqList);
    SVdlReq *launch = nullptr;
    bool sync = false;
    if (!req) {
        SVdlReq *front = (SVdlReq *)UT_GetFrontNode(ch->pstReqList);
        if (!front) {
            UT_SemPost(ch->ReqListSem);
            VDL_TRACE(1, 2, "VCORE_ProcessRequest:Req list is empty and No req. provided");
            return VDL_ERR_INVALID_PARAM;
        }
        if (front->bLaunched) {
            UT_SemPost(ch->ReqListSem);
            VDL_TRACE(1, 2, "VCORE_ProcessRequest:Req is already being processed");
            return VDL_ERR_INVALID_PARAM;
        }
        front->bLaunched = 1;
        launch = front;
    } else {
        sync = !req->pfnReqCompletion && req->usReqState == 0;
        const bool fresh = req->usReqState == 0;
        UT_AddToTail(ch->pstReqList, req);
        if (fresh) VCORE_StatAdd(&vdl_stats().vdl_frames_queued, 1);
        if (!busy) {
            if (fresh) req->bLaunchedAtOnce = 1;
            req->bLaunched = 1;
            launch = req;
        }
        if (sync) {
            req->CompSem = UT_SemInit(0);
            VDL_TRACE(1, 1, "VCORE_ProcessRequest: CompSem = 0x%X", (u32)(uintptr_t)req->CompSem);
        }
    }
    UT_SemPost(ch->ReqListSem);

    i32 result = 0;
    if (launch) {
        VDL_TRACE(1, 1, "Launching ReqId = %u State=%u", launch->uiReqId, launch->usReqState);
        // The launch holds the handler lock, so that an answer to what it
        // sends is not handled before the launch step has returned.
        bool taken = vcore_hdlr_trylock(ch);
        const SVdlReq *outer = tl_launching;
        tl_launching = launch->bLaunchedAtOnce ? launch : nullptr;
        result = launch->pfnReqHdlr(ch, nullptr);
        tl_launching = outer;
        vcore_hdlr_unlock(ch, taken);
    }
    if (req && sync) {
        if (result == 0) {
            VDL_TRACE(1, 2, "Blocking for req. on Conn: %d, Chnl %d", ch->uiConnId, ch->usMSPChnlId);
            UT_SemWait(req->CompSem, -2);
            VDL_TRACE(1, 1, "Request Completed on Chnl (Req Id = %d)", req->uiReqId);
        }
        UT_SemDestroy(req->CompSem);
        req->CompSem = nullptr;
    } else if (req) {
        if (result == 0) result = VDL_REQ_PENDING;
        else if (result == VDL_REQ_COMPLETED) result = 0;
    }
    VDL_TRACE(1, 1, "Exiting VCORE_ProcessRequest, Status = %d", result);
    return result;
}

SVdlReq *VCORE_NewReq(u32 id, u8 level, PFN_REQ_HDLR hdlr, const char *nomem)
{
    SVdlReq *req = VCORE_AllocReq();
    if (!req) {
        if (nomem) UT_ErrorLog(0, "%s", nomem);
        return nullptr;
    }
    req->uiId = id;
    req->ucCmdLevel = level;
    req->pfnReqHdlr = hdlr;
    return req;
}

SVdlReq *VCORE_NewReqBlock(u32 id, u8 level, PFN_REQ_HDLR hdlr, size_t blockSize, const char *nomem)
{
    SVdlReq *req = VCORE_NewReq(id, level, hdlr, nullptr);
    void *block = calloc(1, blockSize);
    if (!req || !block) {
        if (nomem) UT_ErrorLog(0, "%s", nomem);
        free(req);
        free(block);
        return nullptr;
    }
    req->pvUserData = block;
    return req;
}

// Hands a filled request to the engine on the channel and ends the call by
// the library's convention: a blocking caller gets the final status and
// the record is freed here; a pending one belongs to the engine unless it
// was refused before it was queued.
i32 VCORE_SubmitRequest(SChnl *ch, SVdlReq *req, SVdlRequest *vreq)
{
    const bool async = vreq && vreq->pfnReqCompletion;
    if (vreq) {
        req->uiReqId = vreq->uiReqId;
        req->pfnReqCompletion = vreq->pfnReqCompletion;
    }
    const i32 r = VCORE_ProcessRequest(ch, req);
    if (async) {
        if (r == VDL_ERR_CHNL_DESTROYING) {
            free(req->pvUserData);
            free(req);
        }
        return r;
    }
    const i32 st = r == 0 ? req->iStatus : r;
    free(req->pvUserData);
    free(req->pvRespData);
    free(req);
    return st;
}

i32 VCORE_FinishRequest(SChnl *ch, SVdlReq *req, i32 status)
{
    const bool atOnce = status == 0 && req->pfnReqCompletion && req->bLaunchedAtOnce && req == tl_launching;
    req->iStatus = status;
    VCORE_DoReqCompletion(ch, req, 1);
    return atOnce ? VDL_REQ_COMPLETED : status;
}

SVdlReq *VCORE_TakeFrontRequest(SChnl *ch, const char *name)
{
    UT_SemWait(ch->ReqListSem, -2);
    SVdlReq *r = ch->pstReqList ? (SVdlReq *)UT_GetFrontNode(ch->pstReqList) : nullptr;
    if (!r) {
        UT_SemPost(ch->ReqListSem);
        UT_ErrorLog(1, "%s: Request list empty\r\n", name);
        return nullptr;
    }
    r->usReqState++;
    UT_SemPost(ch->ReqListSem);
    return r;
}

void VCORE_DoReqCompletion(SChnl *ch, SVdlReq *req, u8 launchNext)
{
    VDL_TRACE(1, 1, "VCORE_DoReqCompletion ENTRY Conn %u,Req 0x%x,Launch %u ReqID %d", ch->uiConnId,
              (u32)(uintptr_t)req, launchNext, req->uiReqId);
    UT_SemWait(ch->ReqListSem, -2);
    UT_RemoveNode(ch->pstReqList, req);
    UT_SemPost(ch->ReqListSem);
    // A timer still owed an answer belongs to this request: it must not
    // end the next one.
    UT_SemWait(ch->SeqSem, -2);
    if (ch->ucTimerArmed) {
        UT_StopTimer(ch->pstRespTimer);
        ch->ucTimerArmed = 0;
    }
    UT_SemPost(ch->SeqSem);
    free(req->pvHdlrData);
    req->pvHdlrData = nullptr;
    if (vdl_stats().pstSem) UT_SemWait(vdl_stats().pstSem, -2);
    vdl_stats().vdl_frames_queued--;
    vdl_stats().vdl_frames_completed++;
    if (vdl_stats().pstSem) UT_SemPost(vdl_stats().pstSem);
    if (req->pfnReqCompletion) {
        if (!(req->bLaunchedAtOnce && (req->usReqState == 1 || req == tl_launching)))
            req->pfnReqCompletion(req->uiId, req->ucCmdLevel, req->iStatus, req->pvRespData,
                                  req->uiRespDataLen, req->uiReqId);
        free(req->pvRespData);
        free(req->pvUserData);
        free(req);
    } else {
        VDL_TRACE(1, 1, "VCORE_ProcessRequest: Before wakeup CompSem = 0x%X ReqID %d",
                  (u32)(uintptr_t)req->CompSem, req->uiReqId);
        UT_SemPost(req->CompSem);
    }
    if (launchNext && ch->pstReqList && !UT_IsListEmpty(ch->pstReqList)) VCORE_ProcessRequest(ch, nullptr);
    VDL_TRACE(1, 1, "VCORE_DoReqCompletion EXIT");
}

// --------------------------------------------------------------- send
void VCORE_SetupCmdMsg(SGtlMsg *msg, u16 chnlId, u8 cls, u8 type, u16 fc, u8 len)
{
    msg->usTypeFlags = 3;
    msg->usFifoSize = (u16)(((u32)len + 3) & 0xFC);
    msg->usChnlId = chnlId;
    msg->usReserved = 0;
    msg->uiFifoLen = msg->usFifoSize;
    u8 *f = msg->pucFifo;
    f[0] = len;
    f[1] = 0;
    f[2] = type;
    f[3] = cls;
    msp_put16(f + 4, fc);
}

i32 VCORE_SendMSPReq(SChnl *ch, SGtlMsg *msg)
{
    if (!ch || !msg || !msg->pucFifo) return VDL_ERR_INVALID_PARAM;
    UT_SemWait(ch->SeqSem, -2);
    if (msg->usTypeFlags & GTL_MSG_FIFO) {
        msg->pucFifo[1] = ch->ucSeqIdx;
        msg->usFifoSize = (u16)(msg->usFifoSize + 4);
        msg->uiFifoLen = msg->usFifoSize;
    } else {
        msg->pucFifo[0] = ch->ucSeqIdx;
    }
    ch->ucLastClass = msp_class(msg);
    ch->usLastFc = msp_fc(msg);
    ch->ucTimerArmed = 1;
    UT_StartTimer(ch->pstRespTimer, (i32)vdl_config().uiRespTimeout, VCORE_RespTimeoutHdlr, ch);
    UT_SemPost(ch->SeqSem);
    VCORE_DumpGTLMsg(msg, 1);
    i32 r = GTL_Write(ch->pstDevice->uiDevId, msg);
    VCORE_StatAdd(&vdl_stats().api_frames_sent, 1);
    if (r != 0) {
        // Nothing went out: no answer is owed, so no time-out either; the
        // handler ends its request with the send's code.
        UT_SemWait(ch->SeqSem, -2);
        UT_StopTimer(ch->pstRespTimer);
        ch->ucTimerArmed = 0;
        UT_SemPost(ch->SeqSem);
    }
    return r;
}

i32 VCORE_SendIndToMsp(SChnl *ch, SGtlMsg *msg)
{
    if (!ch || !msg) return VDL_ERR_INVALID_PARAM;
    VCORE_DumpGTLMsg(msg, 1);
    i32 r = GTL_Write(ch->pstDevice->uiDevId, msg);
    VCORE_StatAdd(&vdl_stats().api_frames_sent, 1);
    return r;
}

// ------------------------------------------------------------- checks
u8 VCORE_IsTimeoutMessage(const SGtlMsg *m)
{
    return m && m->usTypeFlags == GTL_MSG_TIMEOUT && !m->pucFifo;
}

u8 VCORE_IsRecPlayTerminatorMsg(const SGtlMsg *m)
{
    return m && m->usTypeFlags == GTL_MSG_TERMINATOR && !m->pucFifo && m->usReserved == 0xFFEE;
}

i32 VCORE_CheckStatus(const SGtlMsg *m, u16 chnlId, u8 cls, u8 type, u16 fc)
{
    if (!m) return -1;
    if (VCORE_IsTimeoutMessage(m)) return VDL_ERR_TIMEOUT;
    if (VCORE_IsRecPlayTerminatorMsg(m)) return 0xEEEE;
    const bool match = m->usChnlId == chnlId && m->pucFifo && m->uiFifoLen >= 6 && msp_class(m) == cls &&
                       msp_type(m) == type && msp_fc(m) == fc;
    if (!match) {
        UT_ErrorLog(1, "Unexpected MSP Resposne ExpCh:%u ActCh %u Msg %x Fifo = 0x%x", chnlId, m->usChnlId,
                    (u32)(uintptr_t)m, (u32)(uintptr_t)m->pucFifo);
        if (m->pucFifo && m->uiFifoLen >= 6)
            UT_ErrorLog(1, " Got Class : %x Type : %x, FCode %x\t Expected Class : %x Type : %x, FCode %x",
                        msp_class(m), msp_type(m), msp_fc(m), cls, type, fc);
        return VDL_ERR_UNEXPECTED_RESPONSE;
    }
    if ((cls == 2 || cls == 6) && type == 2) {
        u16 st = msp_word(m, 8);
        if (st != 0) {
            UT_ErrorLog(1, "FAILURE Returned by MSP -> 0x%X", -(i32)st);
            return -(i32)st;
        }
    }
    return 0;
}

SGtlMsg *VCORE_GetNextMsg(SGtlMsg *m)
{
    if (!m || !m->pucFifo || m->uiFifoLen < 1) return nullptr;
    u32 L = m->uiFifoLen;
    u8 len = m->pucFifo[0];
    u32 r = L;
    if (len % 4 != 0) r = r >= 2 ? r - 2 : 0;
    r = r >= len ? r - len : 0;
    if (r <= 4 || r >= m->usFifoSize || len == 0) return nullptr;
    m->pucFifo += L - r;
    m->uiFifoLen = r;
    return m;
}

i32 VCORE_CheckStatusMulti(SChnl *ch, const SGtlMsg *sent, const SGtlMsg *answer)
{
    SGtlMsg s = *sent, a = *answer;
    i32 st = 0;
    for (;;) {
        if (!s.pucFifo || s.uiFifoLen < 6) break;
        u8 cls = msp_class(&s), type = msp_type(&s);
        u16 fc = msp_fc(&s);
        if (cls == 2 || cls == 6) st = VCORE_CheckStatus(&a, ch->usMSPChnlId, cls, type == 0 ? 2 : 4, fc);
        else if (cls == 1 || cls == 5) st = VCORE_CheckStatus(&a, ch->usMSPChnlId, cls, type, fc);
        if (ch->usMSPChnlId == 0xFFFF || st != 0) break;
        if (!VCORE_GetNextMsg(&s) || !VCORE_GetNextMsg(&a)) break;
        // Keep the answer's own size bound in step with its walk.
        a.usFifoSize = (u16)a.uiFifoLen;
        s.usFifoSize = (u16)s.uiFifoLen;
    }
    return st;
}

// ------------------------------------------------------------ timers
void VCORE_RespTimeoutHdlr(void *arg)
{
    SChnl *ch = (SChnl *)arg;
    SGtlMsg m{};
    m.usTypeFlags = 0xFFFF;
    m.usFifoSize = 0xFFFF;
    m.usChnlId = ch->usMSPChnlId;
    m.usReserved = 0xFFFF;
    UT_SemWait(ch->SeqSem, -2);
    // A timer that fired as its answer came in is owed nothing any more.
    if (!ch->ucTimerArmed) {
        UT_SemPost(ch->SeqSem);
        return;
    }
    UT_SemPost(ch->SeqSem);
    UT_ErrorLog(1, "TIMEOUT: Request on Conn %d Chnl %d", ch->uiConnId, ch->usMSPChnlId);
    VCORE_ProcessResponse(ch->pstDevice->uiDevId, &m);
}

void VCORE_RecPlayTerminator(void *arg)
{
    SChnl *ch = (SChnl *)arg;
    SGtlMsg m{};
    m.usTypeFlags = 0xFFEE;
    m.usFifoSize = 0xFFFF;
    m.usChnlId = ch->usMSPChnlId;
    m.usReserved = 0xFFEE;
    VDL_TRACE(1, 1, "VCORE_RecPlayTerminator: Request on Conn %d Chnl %d", ch->uiConnId, ch->usMSPChnlId);
    UT_SemWait(ch->SeqSem, -2);
    if (ch->ucSeqIdx == 0) ch->ucSeqIdx = 1;
    UT_SemPost(ch->SeqSem);
    UT_SemWait(ch->ReqListSem, -2);
    SVdlReq *r = ch->pstReqList ? (SVdlReq *)UT_GetFrontNode(ch->pstReqList) : nullptr;
    if (!r) {
        UT_ErrorLog(1, "VCORE_StartRecording: Request list empty");
        UT_SemPost(ch->ReqListSem);
        return;
    }
    if (r->pvUserData) UT_StopTimer(((STimer **)r->pvUserData)[1]);
    UT_SemPost(ch->ReqListSem);
    VCORE_ProcessResponse(ch->pstDevice->uiDevId, &m);
}

// ----------------------------------------------------------- channels
SChnl *VCORE_InitChannel(SDevice *dev, u16 chnlId, const SChnlInfo *info)
{
    if (!dev || (!info && chnlId != 0xFFFF)) return nullptr;
    SChnl *c;
    if (!info) {
        c = &dev->stSupvChnl;
    } else {
        c = DMGR_AddChnl(dev, chnlId, info->uiConnId);
        if (!c) return nullptr;
        c->uiConnId = info->uiConnId;
        c->pfnEventCallback = info->pfnEventCallback;
        c->usChnlType = info->usChnlType;
        c->usTimeSlot = info->usTimeSlot;
        c->pvChnlParams = info->pvChnlParams;
    }
    c->usMSPChnlId = chnlId;
    c->pstDevice = dev;
    c->ucChnlState = 0;
    c->ucIpHdrSet = 0;
    c->pstReqList = UT_CreateList();
    c->pstRespTimer = UT_CreateTimer();
    c->ReqListSem = UT_SemInit(1);
    c->ucSeqIdx = 1;
    c->SeqSem = UT_SemInit(1);
    c->ucPartKind = 2;
    c->ucRecPlayMode = 0;
    c->uiStopRecCnt = 0;
    c->uiStopPlayCnt = 0;
    c->RecPlaySem = UT_SemInit(1);
    c->HdlrSem = UT_SemInit(1);
    c->ucTimerArmed = 0;
    return c;
}

void VCORE_CloseChnl(SChnl *ch)
{
    if (!ch) return;
    // Waits for a time-out callback that runs on this channel right now.
    UT_DeleteTimer(ch->pstRespTimer);
    ch->pstRespTimer = nullptr;
    // A launch on another thread may still hold the handler lock while it
    // unwinds: its request, the lock and the record must outlive it.
    if (holds_hdlr(ch)) drop_held(ch);
    else if (ch->HdlrSem) UT_SemWait(ch->HdlrSem, -2);
    UT_SemWait(ch->ReqListSem, -2);
    while (ch->pstReqList && !UT_IsListEmpty(ch->pstReqList)) {
        SVdlReq *r = (SVdlReq *)UT_GetFrontNode(ch->pstReqList);
        UT_RemoveNode(ch->pstReqList, r);
        if (r->CompSem) {
            // A blocked caller is released with an error and frees its own
            // request.
            r->iStatus = VDL_ERR_CHNL_DESTROYING;
            r->bDropped = 1;
            UT_SemPost(r->CompSem);
        } else {
            free(r->pvUserData);
            free(r->pvRespData);
            free(r->pvHdlrData);
            free(r);
        }
    }
    UT_SemPost(ch->ReqListSem);
    UT_DelLinkedList(ch->pstReqList);
    ch->pstReqList = nullptr;
    UT_SemDestroy(ch->ReqListSem);
    UT_SemDestroy(ch->SeqSem);
    UT_SemDestroy(ch->RecPlaySem);
    UT_SemDestroy(ch->HdlrSem);
    ch->ReqListSem = ch->SeqSem = ch->RecPlaySem = ch->HdlrSem = nullptr;
    if ((ch->ucPartKind == 0 || ch->ucPartKind == 1) && ch->pstConf && ch->usMSPChnlId < 128)
        ch->pstConf->apstPart[ch->usMSPChnlId] = nullptr;
    free(ch->pvChnlParams);
    ch->pvChnlParams = nullptr;
    if (ch->usMSPChnlId != 0xFFFF) DMGR_RemoveChnl(ch->pstDevice, ch->usMSPChnlId);
}

i32 VCORE_CreateChannel(SChnl *supv, u16 type, u16 timeslot)
{
    if (!supv) return VDL_ERR_INVALID_PARAM;
    u8 fifo[18] = {};
    SGtlMsg m{};
    m.pucFifo = fifo;
    VCORE_SetupCmdMsg(&m, 0xFFFF, 6, 0, 0x0010, 12);
    msp_put16(fifo + 8, type);
    msp_put16(fifo + 10, timeslot);
    return VCORE_SendMSPReq(supv, &m);
}

i32 VCORE_DestroyChannel(SChnl *supv, u16 chnlId)
{
    if (!supv) return VDL_ERR_INVALID_PARAM;
    VDL_TRACE(1, 2, "VCORE_DestroyChannel->Dev-%u,Ch-%u", supv->pstDevice->uiDevId, chnlId);
    u8 fifo[16] = {};
    SGtlMsg m{};
    m.pucFifo = fifo;
    VCORE_SetupCmdMsg(&m, supv->usMSPChnlId, 6, 0, 0x0011, 10);
    msp_put16(fifo + 8, chnlId);
    // The send's result: after a failed send no time-out is left to end
    // the request, so the caller must.
    return VCORE_SendMSPReq(supv, &m);
}

i32 VCORE_RegisterEventCallback(u32 id, u8 level, PFN_VDL_EVENT_CB cb)
{
    if (level == 0) {
        SChnl *c = DMGR_GetConnection(id);
        if (!c) return VDL_ERR_INVALID_CONNID;
        c->pfnEventCallback = cb;
    } else if (level == 1) {
        SDevice *d = DMGR_GetDevice(id);
        if (!d) return VDL_ERR_INVALID_DEVID;
        d->pfnEventCallback = cb;
        d->stSupvChnl.pfnEventCallback = cb;
    } else if (level == 2) {
        vcore_set_event_callback(cb);
    }
    return 0;
}

void VCORE_DumpGTLMsg(const SGtlMsg *m, u8 dir)
{
    if (!m || vdl_severity(1) > 3) return;
    u16 fc = (m->pucFifo && m->uiFifoLen >= 6) ? msp_fc(m) : 0;
    if (fc == 0x9331) return;
    UT_VxLog(1, 3, dir ? "TX :" : "RX :");
    UT_VxLog(1, 3, "0x%02X,0x%02X,0x%02X,(fc)0x%04X, (fs)%d\r\n", m->usTypeFlags, m->usFifoSize, m->usChnlId, fc,
             m->uiFifoLen);
    // Voice data is not dumped; nor is key material of voice encryption.
    if (fc == 0x9402 || fc == 0x9403 || fc == 0x8200 || fc == 0x8201 || !m->pucFifo) return;
    for (u32 i = 0; i + 1 < m->uiFifoLen; i += 2) UT_VxLog(1, 3, "0x%04X ", msp_get16(m->pucFifo + i));
    UT_VxLog(1, 3, "\r\n");
}
