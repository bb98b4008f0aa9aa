// Request plumbing shared by the conference, participant, loopback, T.38,
// record, play and speech handlers and their calls: entry, completion,
// submission by the calling convention, and forwarding of a request's step
// to another channel.
#include <cstdlib>

#include "dsp/periph.h"
#include "dsp/vdl_priv.h"

i32 periph_complete(SChnl *ch, SVdlReq *req, i32 status)
{
    req->iStatus = status;
    // The record may be gone once completed: decide the return first.
    const bool atOnce = req->bLaunchedAtOnce && req->pfnReqCompletion && req->usReqState == 1 && status == 0;
    VCORE_DoReqCompletion(ch, req, 1);
    return atOnce ? VDL_REQ_COMPLETED : status;
}

SVdlReq *periph_enter(SChnl *ch, const char *name, i32 *err)
{
    VDL_TRACE(1, 1, "Entered %s\n", name);
    if (!ch) {
        UT_ErrorLog(1, "Exiting..Invalid Chnl Pointer passed\n");
        *err = VDL_ERR_INVALID_PARAM;
        return nullptr;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, name);
    if (!req) {
        *err = VDL_ERR_INVALID_STATE;
        return nullptr;
    }
    VDL_TRACE(1, 1, "%s: Req state = %d, Conn = %d\n", name, req->usReqState, ch->uiConnId);
    return req;
}

namespace {

// The end of a handler; the tone and caller-ID handlers trace it in their
// own wording.
i32 finish_traced(SChnl *ch, SVdlReq *req, i32 st, const char *name, bool signalWording)
{
    req->pvRespData = nullptr;
    req->uiRespDataLen = 0;
    if (signalWording)
        VDL_TRACE(1, 1, "%s Completing req (state=%d status=%d conn=%u)\n", name, req->usReqState, st, ch->uiConnId);
    else
        VDL_TRACE(1, 1, "%s: Completing Req (State = %d) Status = %d Conn %d\n", name, req->usReqState, st,
                  ch->uiConnId);
    st = periph_complete(ch, req, st);
    if (signalWording)
        VDL_TRACE(1, 1, "Exiting %s: Status = %d\n", name, st);
    else
        VDL_TRACE(1, 1, "%s: Exiting with status %d\n", name, st);
    return st;
}

} // namespace

i32 periph_finish(SChnl *ch, SVdlReq *req, i32 st, const char *name)
{
    return finish_traced(ch, req, st, name, false);
}

i32 periph_finish_signal(SChnl *ch, SVdlReq *req, i32 st, const char *name)
{
    return finish_traced(ch, req, st, name, true);
}

i32 periph_submit(SChnl *ch, SVdlReq *req, SVdlRequest *vreq, void (*freeUser)(void *))
{
    if (vreq) {
        req->uiReqId = vreq->uiReqId;
        req->pfnReqCompletion = vreq->pfnReqCompletion;
    }
    const bool async = req->pfnReqCompletion != nullptr;
    i32 r = VCORE_ProcessRequest(ch, req);
    if (async) {
        // Refused before it was queued: still ours. Otherwise the engine
        // owns the request or has freed it.
        if (r == VDL_ERR_CHNL_DESTROYING) {
            if (freeUser) freeUser(req->pvUserData);
            else free(req->pvUserData);
            free(req);
        }
        return r;
    }
    const i32 status = r == 0 ? req->iStatus : r;
    if (freeUser) freeUser(req->pvUserData);
    else free(req->pvUserData);
    free(req->pvRespData);
    free(req);
    return status;
}

i32 periph_request(SChnl *ch, u32 id, u8 level, i32 (*hdlr)(SChnl *, SGtlMsg *), void *block, SVdlRequest *vreq,
                   void (*freeUser)(void *))
{
    SVdlReq *req = VCORE_NewReq(id, level, hdlr);
    if (!req) {
        if (freeUser) freeUser(block);
        else free(block);
        return VDL_ERR_NOMEM;
    }
    req->pvUserData = block;
    return periph_submit(ch, req, vreq, freeUser);
}

namespace {

// A copy's way home. The copy holds no user data of its own: a channel
// closed under it frees only what is the copy's.
struct SCopyLink {
    SChnl *pstHome;
};

} // namespace

SChnl *periph_home(const SVdlReq *copy)
{
    return copy->pvHdlrData ? ((const SCopyLink *)copy->pvHdlrData)->pstHome : nullptr;
}

SVdlReq *periph_parent(SChnl *home)
{
    UT_SemWait(home->ReqListSem, -2);
    SVdlReq *p = home->pstReqList ? (SVdlReq *)UT_GetFrontNode(home->pstReqList) : nullptr;
    UT_SemPost(home->ReqListSem);
    return p;
}

i32 periph_forward(SChnl *home, SVdlReq *req, SChnl *other)
{
    if (!other) return VDL_ERR_INVALID_PARAM;
    SVdlReq *copy = (SVdlReq *)malloc(sizeof(SVdlReq));
    SCopyLink *link = (SCopyLink *)malloc(sizeof(SCopyLink));
    if (!copy || !link) {
        free(copy);
        free(link);
        return VDL_ERR_NOMEM;
    }
    link->pstHome = home;
    *copy = *req;
    copy->pvNext = nullptr;
    copy->bLaunched = 0;
    copy->bLaunchedAtOnce = 0;
    copy->CompSem = nullptr;
    copy->pvRespData = nullptr;
    copy->pvUserData = nullptr;
    copy->pvHdlrData = link;
    i32 r = VCORE_ProcessRequest(other, copy);
    // The copy's launch steps return 0 whatever they did, so these two can
    // only mean that it was not queued there and nothing refers to it.
    if (r == VDL_ERR_CHNL_DESTROYING || r == VDL_ERR_NOMEM) {
        free(link);
        free(copy);
        return r;
    }
    return 0;
}

void periph_end_copy(SChnl *other, SVdlReq *copy)
{
    free(copy->pvHdlrData);
    copy->pvUserData = nullptr;
    copy->pvHdlrData = nullptr;
    UT_SemWait(other->ReqListSem, -2);
    UT_RemoveNode(other->pstReqList, copy);
    const bool more = !UT_IsListEmpty(other->pstReqList);
    UT_SemPost(other->ReqListSem);
    free(copy);
    if (more) VCORE_ProcessRequest(other, nullptr);
}
