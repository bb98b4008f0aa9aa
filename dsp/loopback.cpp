// DSP loopback of one VoIP connection or of a pair on one device. A pair's
// request runs its partner's steps as a copy on the partner's channel.
#include <cstdio>
#include <cstdlib>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/mspcmds/periph_cmds.h"

namespace {

// Runs a loopback request as a state machine, entered through VCORE_Loopback as the request's
// handler. VDL_Loopback checks the channels and queues the request; state 1 sends the first
// channel's command and state 2 checks its answer. A single loopback ends there, while a pair
// forwards a copy to the second channel, whose states 3 and 4 do the same in copy_step and advance
// the main request as they go. Type 7 adds a redirect on the first channel once both have
// answered, checked in state 5. Errors on either channel end the main request through finish.
struct SLoopDesc {
    SChnl *pstSecond;
    u8 ucType;
};

// Type 8 is missing on purpose of the test: it and other unlisted values take the single path,
// where the second id is not looked up.
bool is_pair(u8 t) { return t == 5 || t == 6 || t == 7 || t == 9 || t == 10 || t == 11; }

// The function code an answer must carry depends on the command sent: type 11 sends the 0x8000
// command of VCORE_VoipVopena, so its answer is checked against 0x8000.
u16 answer_fc(u8 t) { return t == 7 ? 0x9201 : t == 11 ? 0x8000 : 0x8012; }

SVoipParams *voip(SChnl *c) { return (SVoipParams *)c->pvChnlParams; }

// periph_complete may change the status, so callers return the value from here and not the one
// they passed in.
i32 finish(SChnl *first, SVdlReq *main, i32 st)
{
    VDL_TRACE(1, 1, "VCORE_Loopback Completing req (state=%d status=%d conn=%u)\r\n", main->usReqState, st,
              first->uiConnId);
    st = periph_complete(first, main, st);
    VDL_TRACE(1, 1, "Exiting VCORE_Loopback: Status = %d\r\n", st);
    return st;
}

// The main request sits in the first channel's list, so its state is changed under that channel's
// semaphore, not under the one of the channel running the copy.
void advance_parent(SChnl *home, SVdlReq *parent)
{
    UT_SemWait(home->ReqListSem, -2);
    parent->usReqState++;
    UT_SemPost(home->ReqListSem);
}

// Voice operation off and its command.
i32 vopena_off(SChnl *c)
{
    SVoipParams *p = voip(c);
    if (!p) return VDL_ERR_PRECONDITION;
    // Written to the stored parameters before the send, so they read "off" even if the send fails,
    // and a later type7_check on this channel is then refused.
    p->stVopena.uVoiceOperation = 0;
    return VCORE_VoipVopena(c, &p->stVopena, nullptr);
}

// Both channels need voice running, the same aucVceOpt[7] and a G.711 payload type. RTP types 0
// and 8 are its mu-law and A-law forms; 0 on one side and 8 on the other passes as long as the
// option bytes agree.
i32 type7_check(SChnl *a, SChnl *b)
{
    SVoipParams *pa = voip(a), *pb = b ? voip(b) : nullptr;
    if (!pa || !pb || !pa->stVopena.uVoiceOperation || !pb->stVopena.uVoiceOperation) {
        UT_ErrorLog(1, "Exiting VDL_Loopback FAILED VOPENA Disabled,ConnId1 = %u, ConnId2 = %u, Status = %d\r\n",
                    a->uiConnId, b ? b->uiConnId : 0u, VDL_ERR_PRECONDITION);
        return VDL_ERR_PRECONDITION;
    }
    if (pa->aucVceOpt[7] != pb->aucVceOpt[7]) {
        UT_ErrorLog(1, "Exiting VDL_Loopback FAILED, companding laws differ,ConnId1 = %u, ConnId2 = %u, Status = %d\r\n",
                    a->uiConnId, b->uiConnId, VDL_ERR_PRECONDITION);
        return VDL_ERR_PRECONDITION;
    }
    auto g711 = [](u32 pt) { return pt == 0 || pt == 8; };
    if (!g711(pa->stVopena.uRtpHeaderPT) || !g711(pb->stVopena.uRtpHeaderPT)) {
        UT_ErrorLog(1, "Exiting VDL_Loopback FAILED, Payload type is not G711 ,ConnId1 = %u, ConnId2 = %u, Status = %d\r\n",
                    a->uiConnId, b->uiConnId, VDL_ERR_PRECONDITION);
        return VDL_ERR_PRECONDITION;
    }
    return 0;
}

// The copy's two steps on the second channel.
i32 copy_step(SChnl *second, SVdlReq *copy, SGtlMsg *msg)
{
    SChnl *first = periph_home(copy);
    SVdlReq *main = periph_parent(first);
    const SLoopDesc *d = main ? (const SLoopDesc *)main->pvUserData : nullptr;
    // Without a main request there is nobody to report to, so the copy is just taken off the
    // second channel.
    if (!main || !d) {
        periph_end_copy(second, copy);
        return 0;
    }
    const u8 t = d->ucType;
    if (copy->usReqState == 3) {
        advance_parent(first, main);
        i32 st;
        if (t == 7) st = VCORE_ThcModeEnable(second);
        else if (t == 11) st = vopena_off(second);
        // Types 9 and 10 send the partner its loopback too, with value 0,
        // so that the partner's queue is not left waiting.
        else st = VCORE_VoIPLoopback(second, first->usMSPChnlId, t);
        // The failure is reported through the main request on the first channel; this call itself
        // still returns 0. The copy is ended first, here as in state 4.
        if (st != 0) {
            periph_end_copy(second, copy);
            finish(first, main, st);
        }
        return 0;
    }
    if (copy->usReqState == 4) {
        i32 st = VCORE_CheckStatus(msg, second->usMSPChnlId, 2, 2, answer_fc(t));
        advance_parent(first, main);
        const u16 slot = second->usTimeSlot;
        periph_end_copy(second, copy);
        if (st != 0) return finish(first, main, st);
        // The redirect has to wait until here, where both channels have acknowledged their mode
        // change. The main request stays open for the redirect's own answer.
        if (t == 7) {
            st = VCORE_ThcRedirectRx(first, slot);
            if (st != 0) return finish(first, main, st);
            return 0;
        }
        return finish(first, main, 0);
    }
    return 0;
}

} // namespace

// Returns once the request is handed to periph_submit. For types outside is_pair, id2 is ignored
// and the partner stays null.
i32 VDL_Loopback(u32 id1, u32 id2, u8 type, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_Loopback");
    VDL_TRACE(0, 1, "Entered VDL_Loopback ConnId1 = %u, ConnId2 = %u, type = %d\r\n", id1, id2, type);
    SChnl *a = DMGR_GetConnection(id1);
    if (!a) {
        UT_ErrorLog(0, "Loopback %u & %u: Invalid ConnId", id1, id2);
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(a->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_Loopback: Device is not up\r\n");
    if (a->usChnlType != 2) {
        UT_ErrorLog(0, "VDL_Loopback: Channel type is not VOIP\r\n");
        return VDL_ERR_PRECONDITION;
    }
    SChnl *b = nullptr;
    if (is_pair(type)) {
        b = DMGR_GetConnection(id2);
        // The partner must be another connection on the same device; a connection paired with
        // itself is refused too.
        if (!b || b->pstDevice != a->pstDevice || b == a) {
            UT_ErrorLog(0, "Loopback %u & %u: Invalid ConnId", id1, id2);
            return VDL_ERR_INVALID_CONNID;
        }
        if (b->usChnlType != 2) {
            UT_ErrorLog(0, "VDL_Loopback: Channel type is not VOIP\r\n");
            return VDL_ERR_PRECONDITION;
        }
    }
    SVdlReq *req = VCORE_NewReqBlock(id1, 0, VCORE_Loopback, sizeof(SLoopDesc), nullptr);
    if (!req) {
        UT_ErrorLog(0, "Exiting VDL_Loopback FAILED,ConnId1 = %u, ConnId2 = %u, Status = %d\r\n", id1, id2,
                    VDL_ERR_NOMEM);
        return VDL_ERR_NOMEM;
    }
    // The descriptor lives in the request's own user data, sized by the call above, so it needs no
    // separate free here.
    SLoopDesc *d = (SLoopDesc *)req->pvUserData;
    d->pstSecond = b;
    d->ucType = type;
    i32 r = periph_submit(a, req, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_Loopback,ConnId1 = %u, ConnId2 = %u, Status = %d\r\n", id1, id2, r);
    return r;
}

i32 VCORE_Loopback(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to VCORE_Loopback\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_Loopback");
    if (!req) return VDL_ERR_INVALID_STATE;
    // pvHdlrData marks the partner's copy; a main request goes on to the switch below.
    if (req->pvHdlrData) return copy_step(ch, req, msg);
    const SLoopDesc *d = (const SLoopDesc *)req->pvUserData;
    if (!d) return finish(ch, req, VDL_ERR_INVALID_PARAM);
    const u8 t = d->ucType;
    i32 st;
    switch (req->usReqState) {
    case 1:
        if (t == 7) {
            st = type7_check(ch, d->pstSecond);
            if (st == 0) st = VCORE_ThcModeEnable(ch);
        } else if (t == 11) {
            st = vopena_off(ch);
        } else {
            // A single loopback passes 0 as the partner's channel id.
            st = VCORE_VoIPLoopback(ch, d->pstSecond ? d->pstSecond->usMSPChnlId : 0, t);
        }
        // Zero means the command went out and the request stays queued for its answer.
        return st ? finish(ch, req, st) : 0;
    case 2:
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, answer_fc(t));
        // A single loopback is done at this point, with success or failure; a pair goes on only if
        // the first channel agreed.
        if (st != 0 || !is_pair(t)) return finish(ch, req, st);
        st = periph_forward(ch, req, d->pstSecond);
        return st ? finish(ch, req, st) : 0;
    case 5:
        // The other pair types are finished by copy_step, so they have nothing to do here.
        if (t == 7) return finish(ch, req, VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9200));
        return 0;
    default:
        return 0;
    }
}
