// Connections: creation on a device's supervisor channel and its move to
// the new channel, enable and disable of the voice path, and destroy, which
// ends on the supervisor channel.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/vdl_priv.h"

// Carries out create, enable, disable and destroy as requests that pass through numbered states.
// The VDL_ calls check their input, build a request block and queue it on a channel; the VCORE_
// handlers send a DSP command, return 0 and are entered again with the answer in the next state. A
// step that sends nothing advances usReqState itself and loops. Create moves its request from the
// supervisor channel to the new channel, while destroy passes a copy of its request from the
// connection's channel to the supervisor. Handlers end a request through their finish lambda.
static PFN_REQ_HDLR pfnDestroyConnection_g = VCORE_DestroyConnection;

PFN_REQ_HDLR vdl_destroy_handler() { return pfnDestroyConnection_g; }

namespace {

// The option message of a new connection, freed with the request.
struct OptMsg {
    // m.pucFifo points at the fifo in the same block, so one free releases both.
    SGtlMsg m;
    u8 fifo[256 + 8];
};

// What a destroy carries: the state to give back on failure, the
// connection's channel, and the caller's own record when it blocks (its
// status is the one the caller reads).
struct DestroyData {
    u8 ucSavedState;
    SChnl *pstConn;
    SVdlReq *pstOrig;
};

// Devices with these interface types have multi-command mode switched on before their first
// connection is made.
bool is_multi_itf(const SDevice *d) { return d->ucItfType == 0 || d->ucItfType == 2; }

} // namespace

// ---------------------------------------------------------------- create
i32 VDL_CreateConnection(u32 devId, u32 connId, i32 type, u32 timeslot, u8 law, SVdlRequest *vreq,
                         PFN_VDL_EVENT_CB cb)
{
    VDL_CHECK_INIT("VDL_CreateConnection");
    VDL_TRACE(0, 1, "Entered VDL_CreateConnection\r\n");
    if (DMGR_GetConnection(connId)) {
        UT_ErrorLog(0, "Connection %u already exists\r\n", connId);
        return VDL_ERR_INVALID_CONNID;
    }
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) {
        UT_ErrorLog(0, "Invalid device id\r\n");
        return VDL_ERR_INVALID_DEVID;
    }
    VDL_CHECK_DEVICE_UP(d, VDL_ERR_DEVICE_NOT_UP, "VDL_CreateConnection: Device is not up\r\n");
    if (law > 1) {
        UT_ErrorLog(0, "VDL_CreateConnection: Invalid ucAU_Law. \r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_NewReqBlock(connId, 0, VCORE_CreateConnection, sizeof(SChnlInfo));
    if (!req) return VDL_ERR_NOMEM;
    // The channel does not exist yet, so its description waits in the request's user data until
    // state 4.
    SChnlInfo *tpl = (SChnlInfo *)req->pvUserData;
    tpl->uiConnId = connId;
    tpl->pstDevice = d;
    tpl->pfnEventCallback = cb;
    tpl->usChnlType = (u16)type;
    tpl->usTimeSlot = (u16)timeslot;
    if (type == 2 || type == 7) {
        // The defaults are copied so that the law can be set for this connection without changing
        // them for others.
        void *defs = DMGR_GetChnlDefaults((u16)type);
        size_t sz = type == 2 ? sizeof(SVoipParams) : sizeof(SFoipParams);
        void *p = defs ? malloc(sz) : nullptr;
        if (!defs || !p) {
            free(p);
            free(req);
            free(tpl);
            if (defs) UT_ErrorLog(0, "No memory avilable\r\n");
            // Missing defaults give -68011, a failed malloc -68003.
            return defs ? VDL_ERR_NOMEM : VDL_ERR_INVALID_STATE;
        }
        std::memcpy(p, defs, sz);
        if (type == 2) ((SVoipParams *)p)->aucVceOpt[7] = law;
        else ((SFoipParams *)p)->aucVceOpt[7] = law;
        tpl->pvChnlParams = p;
    }
    // The template's parameter copy goes with the request unless the
    // channel took it over.
    const bool async = vreq && vreq->pfnReqCompletion;
    if (vreq) {
        req->uiReqId = vreq->uiReqId;
        req->pfnReqCompletion = vreq->pfnReqCompletion;
    }
    // Runs on the supervisor channel, since the connection has no channel of its own yet.
    i32 r = VCORE_ProcessRequest(&d->stSupvChnl, req);
    if (async) {
        // With a callback the request may already be finished and gone, so it is left alone here
        // except after this one refusal, when it is still ours to free.
        if (r == VDL_ERR_CHNL_DESTROYING) {
            free(tpl->pvChnlParams);
            free(tpl);
            free(req);
        }
    } else {
        // A blocking caller finds the outcome in the request. Once the channel has taken the
        // parameters, pvChnlParams is null and the free below does not touch them.
        if (r == 0) r = req->iStatus;
        free(tpl->pvChnlParams);
        free(tpl);
        free(req);
    }
    VDL_TRACE(0, 1, "Exiting VDL_CreateConnection, Conn Id = %u, Status = %d\r\n", connId, r);
    return r;
}

// The request goes from the supervisor channel to the channel it made; the
// supervisor's next request starts.
static void move_request(SChnl *ch, SVdlReq *req, SChnl *nc)
{
    // The request has to leave this queue before it joins the other. The two semaphores are taken
    // one after the other, never together, so no lock order arises between channels.
    UT_SemWait(ch->ReqListSem, -2);
    UT_RemoveNode(ch->pstReqList, req);
    UT_SemPost(ch->ReqListSem);
    // The request will finish on the new channel, so this queue has to be restarted here.
    if (!UT_IsListEmpty(ch->pstReqList)) VCORE_ProcessRequest(ch, nullptr);
    UT_SemWait(nc->ReqListSem, -2);
    UT_AddToTail(nc->pstReqList, req);
    UT_SemPost(nc->ReqListSem);
}

// A new voice or fax channel's options, in one multi-command message that
// the request keeps for the answer.
static i32 send_channel_options(SChnl *nc, SVdlReq *req)
{
    OptMsg *om = (OptMsg *)calloc(1, sizeof(OptMsg));
    if (!om) return VDL_ERR_NOMEM;
    om->m.pucFifo = om->fifo;
    // State 5 matches the answer against this message, so it must outlive this call.
    req->pvHdlrData = om;
    SGtlMsg *m = &om->m;
    i32 r;
    if (nc->usChnlType == 2) {
        SVoipParams *p = (SVoipParams *)nc->pvChnlParams;
        // Set beforehand because the VOPENA command is built from it. It goes back to 0 if one of
        // the first two commands cannot be added, so that a later enable still sees the channel as
        // not opened.
        p->stVopena.uVoiceOperation = 1;
        // The first error skips the remaining commands and the send, so a partly built message
        // does not go out.
        r = VCORE_VoipVceopt(nc, p->aucVceOpt, m);
        if (!r) r = VCORE_VoipVopena(nc, &p->stVopena, m);
        if (r) p->stVopena.uVoiceOperation = 0;
        if (!r) r = VCORE_VoipEchoCancel(nc, p->aucEcOpt, m);
        if (!r) r = VCORE_VoipJbopt(nc, p->ausJbOpt, m);
        if (!r) r = VCORE_VoipDgain(nc, p->aiGain, m);
        if (!r) r = VCORE_SetToneCtrlOptions(nc, p->aucToneCtrl, m);
        if (!r) r = VCORE_VoipDtmfOpt(nc, p->aucDtmfOpt, m);
        if (!r) r = VCORE_SetToneRelayOptions(nc, p->aucToneRelay, m);
    } else {
        SFoipParams *p = (SFoipParams *)nc->pvChnlParams;
        r = VCORE_SetFaxOptions(nc, p->aucFaxOpt, m);
        if (!r) r = VCORE_SetFaxLvl(nc, p->ucFaxLvl, m);
    }
    if (r) return r;
    return VCORE_SendMSPReq(nc, m);
}

// For the first connection on a type 0 device, state 1 sends the multi-command switch, 2 the SPU
// command, 3 the channel creation and 4 the options, whose answer 5 checks. For the next
// connection both device flags are set, so one pass runs from 1 through 3 and sends the creation
// at once.
i32 VCORE_CreateConnection(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "Exiting..Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_CreateConnection");
    if (!req) return VDL_ERR_INVALID_STATE;
    SChnlInfo *tpl = (SChnlInfo *)req->pvUserData;
    SDevice *d = ch->pstDevice;
    auto finish = [&](i32 st) {
        VDL_TRACE(1, 2, "VCORE_CreateConnection: Completing Req (State = %d) Status = %d Conn %d\r\n",
                  req->usReqState, st, req->uiId);
        // With a callback no caller waits to free the parameter copy, so it goes here; a blocking
        // VDL_CreateConnection frees it itself. After the channel took it over the pointer is null
        // and nothing happens.
        if (req->pfnReqCompletion && tpl) {
            free(tpl->pvChnlParams);
            tpl->pvChnlParams = nullptr;
        }
        return VCORE_FinishRequest(ch, req, st);
    };
    for (;;) {
        switch (req->usReqState) {
        case 1:
            if (!tpl) return finish(VDL_ERR_INVALID_PARAM);
            if (is_multi_itf(d) && !d->ucMultiCmd) {
                i32 r = VCORE_EnableMultiCmds(ch, 1);
                return r ? finish(r) : 0;
            }
            req->usReqState++;
            continue;
        case 2:
            // True when state 1 has just sent the switch. The flag is set whatever the answer, so
            // a refusal is logged, the connection goes on and the switch is not sent again.
            if (is_multi_itf(d) && !d->ucMultiCmd) {
                d->ucMultiCmd = 1;
                if (VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x010A) != 0)
                    UT_ErrorLog(1, "VCORE_CreateConnection: enabling multi-commands failed\r\n");
            }
            if (d->ucSpuState != 0) {
                req->usReqState++;
                continue;
            }
            {
                i32 r = VCORE_SPUFeatureControl(ch);
                return r ? finish(r) : 0;
            }
        case 3: {
            // msg is the SPU answer just when ucSpuState is still 0; otherwise state 2 sent
            // nothing and msg is not looked at. 1 records success and 2 failure, and neither stops
            // the creation.
            if (d->ucSpuState == 0) d->ucSpuState = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x0013) == 0 ? 1 : 2;
            i32 r = VCORE_CreateChannel(ch, tpl->usChnlType, tpl->usTimeSlot);
            return r ? finish(r) : 0;
        }
        case 4: {
            i32 st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x0010);
            if (st != 0) return finish(st);
            // The new channel's number is in bytes 10 and 11, low byte first: 05 00 gives channel
            // 5.
            const u16 id = msp_word(msg, 10);
            SChnl *nc = VCORE_InitChannel(d, id, tpl);
            if (!nc) return finish(-1);
            tpl->pvChnlParams = nullptr;   // the channel's now
            VDL_TRACE(1, 2, "Created MSP Chnl %d on Dev %d ConnId %d\r\n", id, d->uiDevId, nc->uiConnId);
            move_request(ch, req, nc);
            // finish holds ch by reference, so from here it acts on the queue that move_request
            // put the request in.
            ch = nc;   // the request ends on the new channel
            const u16 type = nc->usChnlType;
            if (type != 2 && type != 7) return finish(0);
            const i32 r = send_channel_options(nc, req);
            return r ? finish(r) : 0;
        }
        case 5: {
            OptMsg *om = (OptMsg *)req->pvHdlrData;
            i32 st = om ? VCORE_CheckStatusMulti(ch, &om->m, msg) : VDL_ERR_INVALID_STATE;
            return finish(st);
        }
        default:
            return finish(VDL_ERR_INVALID_STATE);
        }
    }
}

// ------------------------------------------------------ enable, disable
static i32 chng_state(u32 connId, u8 target, const char *name, const char *badConn, const char *notUp,
                      SVdlRequest *vreq)
{
    VDL_TRACE(0, 1, "Entered %s\r\n", name);
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "%s", badConn);
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "%s", notUp);
    // The single byte of user data is the target: 2 enables, 1 disables.
    SVdlReq *req = VCORE_NewReqBlock(connId, 0, VCORE_ChngConnState, 1);
    if (!req) return VDL_ERR_NOMEM;
    *(u8 *)req->pvUserData = target;
    i32 r = VCORE_SubmitRequest(ch, req, vreq);
    VDL_TRACE(0, 1, "Exiting %s Status = %d\r\n", name, r);
    return r;
}

i32 VDL_EnableConnection(u32 connId, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_EnableConnection");
    return chng_state(connId, 2, "VDL_EnableConnection", "VDL_EnableConnection : Invalid connection id\r\n",
                      "VDL_EnableConnection: Device not up\r\n", vreq);
}

i32 VDL_DisableConnection(u32 connId, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_DisableConnection");
    return chng_state(connId, 1, "VDL_DisableConnection", "VDL_DisableConnection: Invalid connection id\r\n",
                      "VDL_DisableConnection: Device is not up\r\n", vreq);
}

// Sends the voice options in state 2 and, when the channel is not open yet, VOPENA in state 3. A
// voice channel whose creation went through already has uVoiceOperation 1, so enabling it takes
// one command.
i32 VCORE_ChngConnState(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) return VDL_ERR_INVALID_PARAM;
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_ChngConnState");
    if (!req) return VDL_ERR_INVALID_STATE;
    const u8 *t = (const u8 *)req->pvUserData;
    auto finish = [&](i32 st) {
        VDL_TRACE(1, 2, "VCORE_ChngConnState Completing req (state=%d status=%d conn=%u)\r\n", req->usReqState, st,
                  ch->uiConnId);
        req->pvRespData = nullptr;
        req->uiRespDataLen = 0;
        return VCORE_FinishRequest(ch, req, st);
    };
    const u16 type = ch->usChnlType;
    const bool enable = t && *t == 2;
    // Both are set together, so the test of vce in state 1 also covers the use of vop in state 3.
    // They point into the channel's own parameters, so the changes below last beyond this request.
    u8 *vce = nullptr;
    SVopena *vop = nullptr;
    if (type == 2 && ch->pvChnlParams) {
        vce = ((SVoipParams *)ch->pvChnlParams)->aucVceOpt;
        vop = &((SVoipParams *)ch->pvChnlParams)->stVopena;
    } else if (type == 7 && ch->pvChnlParams) {
        vce = ((SFoipParams *)ch->pvChnlParams)->aucVceOpt;
        vop = &((SFoipParams *)ch->pvChnlParams)->stVopena;
    }
    for (;;) {
        switch (req->usReqState) {
        case 1: {
            if (!t) return finish(VDL_ERR_INVALID_PARAM);
            if (!vce) return finish(VDL_ERR_UNSUPPORTED);
            // Enabling a fax channel, or a voice channel of part kind 1 or 2, needs the addressing
            // in place: mode 1 asks for an IP header, mode 0 is refused and other modes pass. A
            // disable, or a voice channel of kind 0, skips both tests.
            const bool needIp = enable && (type == 7 || ch->ucPartKind == 1 || ch->ucPartKind == 2);
            const u8 mode = ch->pstDevice->ucIpMode;
            if (needIp && mode == 1 && !ch->ucIpHdrSet) {
                UT_ErrorLog(1, type == 2 ? "VCORE_ChngConnState: IP Header is not set for RTP packets\r\n"
                                         : "VCORE_ChngConnState: IP Header is not set for FoIP channel\r\n");
                return finish(VDL_ERR_IP_HEADER_NOT_SET);
            }
            if (needIp && mode == 0) {
                UT_ErrorLog(1, "VCORE_ChngConnState: IP or ALT Mode not defined\r\n");
                return finish(VDL_ERR_IP_HEADER_NOT_SET);
            }
            req->usReqState++;
            continue;
        }
        case 2: {
            // Enabling a voice channel of kind 1 gives 0 here; kind 0 gives 1 even on enable, the
            // same value as a disable.
            if (type == 2) vce[4] = (!enable || ch->ucPartKind == 0) ? 1 : 0;
            else vce[4] = enable ? 0 : 1;
            i32 r = VCORE_VoipVceopt(ch, vce, nullptr);
            return r ? finish(r) : 0;
        }
        case 3: {
            i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8001);
            if (st) return finish(st);
            // The channel is already open, so the new options alone complete the change.
            if (vop->uVoiceOperation != 0) return finish(0);
            if (type == 2) {
                // A voice channel not yet open is opened even on a disable, with operation 1;
                // enabling kind 0 uses 10. A fax channel is opened with 2 on enable and left as it
                // is on disable.
                vop->uVoiceOperation = (enable && ch->ucPartKind == 0) ? 10 : 1;
            } else {
                if (!enable) return finish(0);
                vop->uVoiceOperation = 2;
            }
            i32 r = VCORE_VoipVopena(ch, vop, nullptr);
            return r ? finish(r) : 0;
        }
        case 4:
            return finish(VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8000));
        default:
            return finish(VDL_ERR_INVALID_STATE);
        }
    }
}

// ---------------------------------------------------------------- destroy
i32 VDL_DestroyConnection(u32 connId, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_DestroyConnection");
    VDL_TRACE(0, 1, "Entered VDL_DestroyConnection\r\n");
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "VDL_DestroyConnection: Invalid connection id\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_DestroyConnection: Device is not up\r\n");
    SVdlReq *req = VCORE_NewReqBlock(connId, 0, VCORE_DestroyConnection, sizeof(DestroyData));
    if (!req) return VDL_ERR_NOMEM;
    DestroyData *dd = (DestroyData *)req->pvUserData;
    // Raises the stop count to the start count, so that no start is left without a stop: 3 starts
    // and 2 stops become 3 and 3. The semaphore keeps the pair steady between test and store.
    UT_SemWait(ch->RecPlaySem, -2);
    if (ch->uiStopPlayCnt < ch->uiStartPlayCnt) ch->uiStopPlayCnt = ch->uiStartPlayCnt;
    UT_SemPost(ch->RecPlaySem);
    // Must be read before the state becomes 3, as a failed destroy puts this value back.
    dd->ucSavedState = ch->ucChnlState;
    dd->pstConn = ch;
    const bool async = vreq && vreq->pfnReqCompletion;
    dd->pstOrig = async ? nullptr : req;
    ch->ucChnlState = 3;
    // Neither ch nor req is used after this call, because a completed destroy has closed the
    // channel.
    i32 r = VCORE_SubmitRequest(ch, req, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_DestroyConnection, ConnId = %u\r\n", connId);
    return r;
}

// States 1 and 2 run on the connection's channel and close the voice path. States 3 and 4 run on
// the supervisor, where the removal is answered, since the connection's channel does not survive
// it. That is why conn comes from the user data, which the copied request shares, and not from ch.
i32 VCORE_DestroyConnection(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) return VDL_ERR_INVALID_PARAM;
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_DestroyConnection");
    if (!req) return VDL_ERR_INVALID_STATE;
    DestroyData *dd = (DestroyData *)req->pvUserData;
    SChnl *conn = dd ? dd->pstConn : ch;
    auto finish = [&](i32 st, bool closed) {
        VDL_TRACE(1, 2, "VCORE_DestroyConnection Completing req (state=%d status=%d conn=%u)\r\n", req->usReqState,
                  st, req->uiId);
        // A failed destroy returns the connection to its earlier state; after VCORE_CloseChnl conn
        // must not be written.
        if (st != 0 && !closed && dd) conn->ucChnlState = dd->ucSavedState;
        // A blocking caller reads the status of its own record, whichever
        // record ends the request.
        if (dd && dd->pstOrig && dd->pstOrig != req) dd->pstOrig->iStatus = st;
        // Worked out before VCORE_FinishRequest, because a caller woken by it may free the user
        // data.
        const bool copy = dd && dd->pstOrig && dd->pstOrig != req;
        i32 r = VCORE_FinishRequest(ch, req, st);
        if (copy) free(req);   // the copy has done its part; the caller frees its own
        return r;
    };
    SVopena *vop = nullptr;
    if (conn->usChnlType == 2 && conn->pvChnlParams) vop = &((SVoipParams *)conn->pvChnlParams)->stVopena;
    if (conn->usChnlType == 7 && conn->pvChnlParams) vop = &((SFoipParams *)conn->pvChnlParams)->stVopena;
    for (;;) {
        switch (req->usReqState) {
        case 1:
            if (vop && vop->uVoiceOperation != 0) {
                // Operation 0 closes the voice path. A channel already at 0 needs no command and
                // goes straight on.
                vop->uVoiceOperation = 0;
                i32 r = VCORE_VoipVopena(ch, vop, nullptr);
                return r ? finish(r, false) : 0;
            }
            req->usReqState++;
            // No command was sent, so there is no answer for state 2 to check.
            msg = nullptr;
            [[fallthrough]];
        case 2: {
            if (msg) {
                i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8000);
                if (st) return finish(st, false);
            }
            // The supervisor gets a copy because the original still holds its place in the
            // connection's queue, and one node cannot be in two lists. The link, launch marks and
            // handler data are cleared as they belong to the original; the user data stays shared.
            SVdlReq *cont = VCORE_AllocReq();
            if (!cont) return finish(VDL_ERR_NOMEM, false);
            *cont = *req;
            cont->pvNext = nullptr;
            cont->bLaunched = 0;
            cont->bLaunchedAtOnce = 0;
            cont->pvHdlrData = nullptr;
            // req is not used after this, since state 3 may run within this call and free it.
            VCORE_ProcessRequest(&ch->pstDevice->stSupvChnl, cont);
            return 0;
        }
        case 3: {
            // The connection's own record leaves its queue here.
            SVdlReq *orig = (SVdlReq *)UT_GetFrontNode(conn->pstReqList);
            UT_SemWait(conn->ReqListSem, -2);
            UT_RemoveNode(conn->pstReqList, orig);
            UT_SemPost(conn->ReqListSem);
            // With a callback the copy carries the completion and the original has no owner left.
            // A blocking caller still reads and frees its own record, so that one stays.
            if (orig && orig != req && orig->pfnReqCompletion) free(orig);
            i32 r;
            if (conn->ucPartKind == 2) {
                // The channel-removal command, with its send result: a
                // failed send must end the request, no timer is left to.
                u8 fifo[16] = {};
                SGtlMsg m{};
                m.pucFifo = fifo;
                // Ten bytes, with the channel number in the last two, low byte first: channel 5 is
                // 05 00.
                VCORE_SetupCmdMsg(&m, 0xFFFF, 6, 0, 0x0011, 10);
                msp_put16(fifo + 8, conn->usMSPChnlId);
                r = VCORE_SendMSPReq(ch, &m);
            } else {
                r = VCORE_DestroyPart(ch, conn->usMSPChnlId, conn->pstConf ? conn->pstConf->usConfNo : 0);
            }
            return r ? finish(r, false) : 0;
        }
        case 4: {
            // Has to follow the same choice as state 3, because the two removal commands are
            // answered with different codes.
            const u16 fc = conn->ucPartKind == 2 ? 0x0011 : 0x9313;
            i32 st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, fc);
            if (st) return finish(st, false);
            // conn ends here, so finish is told that it is closed, and its trace takes the id from
            // the request.
            VCORE_CloseChnl(conn);
            return finish(0, true);
        }
        default:
            return finish(VDL_ERR_INVALID_STATE, false);
        }
    }
}
