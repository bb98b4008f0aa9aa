// Conference participants: creation on the supervisor channel and then on
// the participant's own channel, hold and mute.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/periph.h"

namespace {

// The creation request's block. It owns the VoIP parameters behind stInfo.pvChnlParams until
// VCORE_InitChannel has made a channel with them; the pointer is then cleared, and null means that
// the channel owns them.
struct SPartTemplate {
    SChnlInfo stInfo;
    // 0 from the TDM-side call, 1 from the IP-side call. It ends up in the channel's ucPartKind,
    // by which hold, mute and destroy recognise a participant.
    u8 ucKind;
    SConf *pstConf;
};

// Filled from the channel records at the time of the call, so the handler, which runs on the
// supervisor channel, needs no lookup of the participant.
struct SHoldBlock {
    u8 ucState;
    u16 usPart;
    u16 usConfNo;
    // MSP channel id of the source participant, 0 unless ucState is 2.
    u32 uiSrc;
};

struct SMuteBlock {
    u16 usPart;
    u16 usConfNo;
    u16 usMute;
};

// The gain record lies 28 bytes into the conference defaults, and its first 16-bit word doubles as
// the switch that gain_on tests: 0 leaves the gain command out of a creation.
const u8 *gain_record() { return DMGR_GetConfDefaults() + 28; }
bool gain_on() { return msp_get16(gain_record()) != 0; }

// Given to periph_request as the release function, because a plain free of the template would leak
// the VoIP block inside it. Null parameters are fine.
void free_template(void *p)
{
    SPartTemplate *t = (SPartTemplate *)p;
    if (!t) return;
    free(t->stInfo.pvChnlParams);
    free(t);
}

// Ends a request. A creation's VoIP block must go before periph_finish, since the request may be
// gone after it, and the pointer is cleared so that free_template cannot free it again. The
// handler is compared first because the other requests carry blocks of another layout.
i32 finish(SChnl *ch, SVdlReq *req, i32 st, const char *name)
{
    if (req->pfnReqHdlr == VCORE_CreateParticipant) {
        // The VoIP block goes with a failed creation while no channel
        // record holds it.
        SPartTemplate *t = (SPartTemplate *)req->pvUserData;
        if (t) {
            free(t->stInfo.pvChnlParams);
            t->stInfo.pvChnlParams = nullptr;
        }
    }
    return periph_finish(ch, req, st, name);
}

bool usable(const SGtlMsg *m) { return m && (m->pucFifo || VCORE_IsTimeoutMessage(m)); }

// Moves the creation request from the supervisor's queue to the new
// participant channel's and launches the supervisor's next request.
void move_request(SChnl *supv, SVdlReq *req, SChnl *part)
{
    // The two semaphores are held one after the other, never together, so no lock order between
    // the channels has to be kept.
    UT_SemWait(supv->ReqListSem, -2);
    UT_RemoveNode(supv->pstReqList, req);
    req->pvNext = nullptr;
    const bool more = !UT_IsListEmpty(supv->pstReqList);
    UT_SemPost(supv->ReqListSem);
    UT_SemWait(part->ReqListSem, -2);
    UT_AddToTail(part->pstReqList, req);
    UT_SemPost(part->ReqListSem);
    if (more) VCORE_ProcessRequest(supv, nullptr);
}

} // namespace

// Builds the template from a copy of the channel defaults and queues the creation on the device's
// supervisor channel, because the participant has no channel before the DSP has named one. Without
// a completion callback in vreq the return is the final status.
i32 APPITF_CreateParticipant(u32 confId, u32 partId, u16 slot, u8 law, u8 kind, SVdlRequest *vreq,
                             PFN_VDL_EVENT_CB cb)
{
    VDL_CHECK_INIT("APPITF_CreateParticipant");
    if (DMGR_GetConnection(partId)) {
        UT_ErrorLog(0, "Connection %u already exists\r\n", partId);
        return VDL_ERR_INVALID_CONNID;
    }
    SConf *c = DMGR_GetConfById(confId);
    if (!c) {
        UT_ErrorLog(0, "Invalid Conference id :%d\r\n", confId);
        return VDL_ERR_INVALID_CONFID;
    }
    VDL_CHECK_DEVICE_UP(c->pstDevice, VDL_ERR_DEVICE_NOT_UP, "APPITF_CreateParticipant: Device is not up\r\n");
    if (law > 1) {
        UT_ErrorLog(0, "APPITF_CreateParticipant: Invalid ucAU_Law. \r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SPartTemplate *t = (SPartTemplate *)calloc(1, sizeof(SPartTemplate));
    SVoipParams *vp = (SVoipParams *)calloc(1, sizeof(SVoipParams));
    if (!t || !vp) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        free(t);
        free(vp);
        return VDL_ERR_NOMEM;
    }
    const SVoipParams *def = (const SVoipParams *)DMGR_GetChnlDefaults(2);
    if (!def) {
        UT_ErrorLog(0, "No defaults are avilable\r\n");
        free(t);
        free(vp);
        return VDL_ERR_INVALID_STATE;
    }
    *vp = *def;
    // An IP-side participant keeps the option byte and voice operation of the defaults, so law has
    // no effect on it.
    if (kind != 1) {
        vp->aucVceOpt[7] = law;
        vp->stVopena.uVoiceOperation = 10;
    }
    t->stInfo.uiConnId = partId;
    t->stInfo.pstDevice = c->pstDevice;
    t->stInfo.pfnEventCallback = cb;
    t->stInfo.usChnlType = 2;
    t->stInfo.usTimeSlot = slot;
    t->stInfo.pvChnlParams = vp;
    t->ucKind = kind;
    t->pstConf = c;
    // periph_request takes over the template whatever it returns, so t and vp must not be touched
    // or freed after this line.
    i32 r = periph_request(&c->pstDevice->stSupvChnl, partId, 0, VCORE_CreateParticipant, t, vreq, free_template);
    VDL_TRACE(0, 1, "Exiting APPITF_CreateParticipant, Conn Id = %u, Status = %d\r\n", partId, r);
    return r;
}

i32 VDL_CreateTdmSideParticipant(u32 confId, u32 partId, u16 slot, u8 law, SVdlRequest *vreq, PFN_VDL_EVENT_CB cb)
{
    VDL_TRACE(0, 1, "Entered VDL_CreateTdmSideParticipant\r\n");
    i32 r = APPITF_CreateParticipant(confId, partId, slot, law, 0, vreq, cb);
    VDL_TRACE(0, 1, "Exiting VDL_CreateTdmSideParticipant Status = %d\r\n", r);
    return r;
}

// Kind 1 with slot and law 0: the law would be ignored, and 0 also passes the range check.
i32 VDL_CreateIpSideParticipant(u32 confId, u32 partId, SVdlRequest *vreq, PFN_VDL_EVENT_CB cb)
{
    VDL_TRACE(0, 1, "Entered VDL_CreateIpSideParticipant\r\n");
    i32 r = APPITF_CreateParticipant(confId, partId, 0, 0, 1, vreq, cb);
    VDL_TRACE(0, 1, "Exiting VDL_CreateIpSideParticipant Status = %d\r\n", r);
    return r;
}

// Entered without a message at launch and then with each answer, the state one higher each time.
// States 1 and 2 run on the supervisor channel, 3 to 5 on the participant's own, taking the
// answers for gain, voice options and voice path. Without gain the order is 1, 2, 4, 5.
i32 VCORE_CreateParticipant(SChnl *ch, SGtlMsg *msg)
{
    static const char name[] = "VCORE_CreateParticipant";
    i32 err = 0;
    SVdlReq *req = periph_enter(ch, name, &err);
    if (!req) return err;
    SPartTemplate *t = (SPartTemplate *)req->pvUserData;
    const u8 state = (u8)req->usReqState;
    if ((state == 1 && msg) || (state > 1 && !usable(msg)) || !t || !t->pstConf) return finish(ch, req, VDL_ERR_INVALID_PARAM, name);
    i32 st;
    switch (state) {
    case 1:
        st = VCORE_CreatePart(ch, t->ucKind, t->stInfo.usTimeSlot, t->pstConf->usConfNo);
        // 0 means the command is out and the request stays queued for its answer; otherwise no
        // answer will come and the request must end now.
        return st ? finish(ch, req, st, name) : 0;
    case 2: {
        st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x9312);
        if (st != 0) return finish(ch, req, st, name);
        // The participant's channel id comes from the DSP: it must be in
        // the answer and have a slot in the conference.
        const u16 id = msp_word(msg, 10);
        // The id fills bytes 10 and 11, so a length of 11 is refused and 12 is enough. It indexes
        // apstPart below: 127 is accepted, 128 is not.
        if (msg->uiFifoLen < 12 || id >= 128 || !t->stInfo.pvChnlParams)
            return finish(ch, req, VDL_ERR_UNEXPECTED_RESPONSE, name);
        SChnl *p = VCORE_InitChannel(ch->pstDevice, id, &t->stInfo);
        if (!p) return finish(ch, req, VDL_ERR_NOMEM, name);
        t->stInfo.pvChnlParams = nullptr;   // the channel's now
        p->ucPartKind = t->ucKind;
        p->pstConf = t->pstConf;
        t->pstConf->apstPart[id] = p;
        VDL_TRACE(1, 1, "Created MSP Participant %d on Dev %d Participant Id %d\n", id, ch->pstDevice->uiDevId,
                  p->uiConnId);
        // Must precede the first command to p, whose answer is handled with the front request of
        // p's own queue. From here on a failure is finished on p, as ch no longer holds the
        // request.
        move_request(ch, req, p);
        SVoipParams *vp = (SVoipParams *)p->pvChnlParams;
        if (gain_on()) st = VCORE_PartAGCSET(p, gain_record());
        else {
            // Counts the gain step as done: the voice options' answer then finds state 4 instead
            // of 3.
            req->usReqState = 3;
            st = VCORE_VoipVceopt(p, vp->aucVceOpt, nullptr);
        }
        return st ? finish(p, req, st, name) : 0;
    }
    case 3: {
        SVoipParams *vp = (SVoipParams *)ch->pvChnlParams;
        st = gain_on() ? VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x80D1) : 0;
        if (st == 0) st = vp ? VCORE_VoipVceopt(ch, vp->aucVceOpt, nullptr) : VDL_ERR_INVALID_PARAM;
        return st ? finish(ch, req, st, name) : 0;
    }
    case 4: {
        SVoipParams *vp = (SVoipParams *)ch->pvChnlParams;
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8001);
        if (st == 0) st = vp ? VCORE_VoipVopena(ch, &vp->stVopena, nullptr) : VDL_ERR_INVALID_PARAM;
        return st ? finish(ch, req, st, name) : 0;
    }
    case 5:
        // The last answer decides the creation's status. Even if it is bad the channel keeps its
        // VoIP block, as the template no longer points to it.
        return finish(ch, req, VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8000), name);
    default:
        return 0;
    }
}

// Turns both participant ids into MSP channel ids and queues the hold on the supervisor channel.
// srcId matters in state 2 alone; in states 0 and 1 it is ignored and 0 is sent.
i32 VDL_PutParticipantOnHold(u32 partId, u8 state, u32 srcId, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_PutParticipantOnHold");
    VDL_TRACE(0, 1, "Entered VDL_PutParticipantOnHold\r\n");
    SChnl *p = DMGR_GetConnection(partId);
    if (!p) {
        UT_ErrorLog(0, "VDL_PutParticipantOnHold: Invalid connection id\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    if (state > 2) {
        UT_ErrorLog(0, "VDL_PutParticipantOnHold:Invalid Hold State\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SChnl *src = nullptr;
    if (state == 2) {
        src = DMGR_GetConnection(srcId);
        if (!src) {
            UT_ErrorLog(0, "Invalid source participant id\r\n");
            return VDL_ERR_INVALID_CONNID;
        }
        if ((src->ucPartKind != 0 && src->ucPartKind != 1) || src == p || !p->pstConf) {
            UT_ErrorLog(0, "VDL_PutParticipantOnHold:Invalid source participant id\r\n");
            if (src == p) UT_ErrorLog(0, "VDL_PutParticipantOnHold:ParticipantId to be hold is same as Src Part id \r\n");
            return VDL_ERR_INVALID_CONNID;
        }
    }
    if ((p->ucPartKind != 0 && p->ucPartKind != 1) || !p->pstConf) {
        UT_ErrorLog(0, "Invalid participant id: Not a Participant\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(p->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_PutParticipantOnHold: Device is not up\r\n");
    SHoldBlock *b = (SHoldBlock *)calloc(1, sizeof(SHoldBlock));
    if (!b) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    b->ucState = state;
    b->usPart = p->usMSPChnlId;
    b->usConfNo = p->pstConf->usConfNo;
    b->uiSrc = src ? src->usMSPChnlId : 0;
    i32 r = periph_request(&p->pstDevice->stSupvChnl, partId, 0, VCORE_PutParticipantOnHold, b, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_PutParticipantOnHold, Status = %u\r\n", (u32)r);
    return r;
}

// Follows the hold's path: resolve the participant, capture its ids in a block, queue on the
// supervisor channel.
i32 VDL_MuteParticipant(u32 partId, u8 mute, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_MuteParticipant");
    VDL_TRACE(0, 1, "Entered VDL_MuteParticipant\r\n");
    SChnl *p = DMGR_GetConnection(partId);
    if (!p) {
        UT_ErrorLog(0, "VDL_MuteParticipant: Invalid connection id\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    if ((p->ucPartKind != 0 && p->ucPartKind != 1) || !p->pstConf) {
        UT_ErrorLog(0, "Invalid participant id: Not a Participant\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(p->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_MuteParticipant: Device is not up\r\n");
    SMuteBlock *b = (SMuteBlock *)calloc(1, sizeof(SMuteBlock));
    if (!b) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    b->usPart = p->usMSPChnlId;
    b->usConfNo = p->pstConf->usConfNo;
    b->usMute = mute;
    i32 r = periph_request(&p->pstDevice->stSupvChnl, partId, 0, VCORE_MutePartId, b, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_MuteParticipant, Status = %u\r\n", (u32)r);
    return r;
}

// Two steps: send the command, then let its answer decide the status. 0xFFFF is the supervisor's
// own channel id.
i32 VCORE_PutParticipantOnHold(SChnl *ch, SGtlMsg *msg)
{
    static const char name[] = "VCORE_PutParticipantOnHold";
    i32 err = 0;
    SVdlReq *req = periph_enter(ch, name, &err);
    if (!req) return err;
    const SHoldBlock *b = (const SHoldBlock *)req->pvUserData;
    if (req->usReqState == 1) {
        i32 st = b ? VCORE_HoldParticipant(ch, b->ucState, (u16)b->uiSrc, b->usConfNo, b->usPart)
                   : VDL_ERR_INVALID_PARAM;
        return st ? finish(ch, req, st, name) : 0;
    }
    if (req->usReqState == 2) return finish(ch, req, VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x9315), name);
    return 0;
}

i32 VCORE_MutePartId(SChnl *ch, SGtlMsg *msg)
{
    static const char name[] = "VCORE_MutePartId";
    i32 err = 0;
    SVdlReq *req = periph_enter(ch, name, &err);
    if (!req) return err;
    const SMuteBlock *b = (const SMuteBlock *)req->pvUserData;
    if (req->usReqState == 1) {
        i32 st = b ? VCORE_MuteParticipant(ch, b->usMute, b->usConfNo, b->usPart) : VDL_ERR_INVALID_PARAM;
        return st ? finish(ch, req, st, name) : 0;
    }
    if (req->usReqState == 2) return finish(ch, req, VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x9314), name);
    return 0;
}

// A participant is a connection too, so this and the next two calls leave the work to the general
// connection calls.
i32 VDL_DestroyParticipant(u32 partId, SVdlRequest *vreq)
{
    VDL_TRACE(0, 1, "Entered VDL_DestroyParticipant\r\n");
    i32 r = VDL_DestroyConnection(partId, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_DestroyParticipant\r\n");
    return r;
}

i32 VDL_EnableParticipant(u32 partId, SVdlRequest *vreq)
{
    VDL_TRACE(0, 1, "Entering VDL_EnableParticipant");
    i32 r = VDL_EnableConnection(partId, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_EnableParticipant");
    return r;
}

i32 VDL_DisableParticipant(u32 partId, SVdlRequest *vreq)
{
    VDL_TRACE(0, 1, "Entering VDL_DisableParticipant");
    i32 r = VDL_DisableConnection(partId, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_DisableParticipant");
    return r;
}

// Destroy of a participant from the supervisor channel, its voice path
// closed first on its own channel. Its block holds the participant's MSP
// channel id. No call of the library uses it.
i32 VCORE_DestroyParticipant(SChnl *ch, SGtlMsg *msg)
{
    static const char name[] = "VCORE_DestroyParticipant";
    i32 err = 0;
    SVdlReq *req = periph_enter(ch, name, &err);
    if (!req) return err;
    // Both halves of the destroy share this handler: the supervisor channel has id 0xFFFF, any
    // other id means the forwarded copy.
    if (ch->usMSPChnlId != 0xFFFF) {
        // The copy on the participant's channel: voice path off, then the
        // destroy goes out on the supervisor channel.
        SChnl *supv = periph_home(req);
        SVdlReq *parent = periph_parent(supv);
        if (!parent) {
            periph_end_copy(ch, req);
            return 0;
        }
        SVoipParams *vp = (SVoipParams *)ch->pvChnlParams;
        i32 st = 0;
        // The copy inherits the parent's state 1, so its first entry is state 2.
        if (req->usReqState == 2) {
            if (vp) vp->stVopena.uVoiceOperation = 0;
            st = vp ? VCORE_VoipVopena(ch, &vp->stVopena, nullptr) : VDL_ERR_INVALID_PARAM;
            if (st == 0) return 0;
        } else if (req->usReqState == 3) {
            st = usable(msg) ? VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8000) : VDL_ERR_INVALID_PARAM;
        } else {
            return 0;
        }
        // Read before periph_end_copy, which frees req and may start the channel's next request.
        const u16 id = ch->usMSPChnlId, no = ch->pstConf ? ch->pstConf->usConfNo : 0;
        periph_end_copy(ch, req);
        UT_SemWait(supv->ReqListSem, -2);
        // Set to 3 so that the destroy command's answer brings the parent to state 4, the same as
        // on the direct way.
        parent->usReqState = 3;
        UT_SemPost(supv->ReqListSem);
        if (st == 0) st = VCORE_DestroyPart(supv, id, no);
        if (st != 0) finish(supv, parent, st, name);
        // The result goes to the parent, not into the return value: periph_forward would take an
        // out-of-memory or destroying status for a copy that was not queued and free it again.
        return 0;
    }
    const u16 *blk = (const u16 *)req->pvUserData;
    SChnl *p = blk ? DMGR_GetChannel(ch->pstDevice->uiDevId, *blk) : nullptr;
    if (!p || (p->ucPartKind != 0 && p->ucPartKind != 1)) return finish(ch, req, VDL_ERR_INVALID_CONNID, name);
    VDL_TRACE(1, 1, "VCORE_DestroyParticipant: ConnState = %d\n", p->ucChnlState);
    if (req->usReqState == 1) {
        const SVoipParams *vp = (const SVoipParams *)p->pvChnlParams;
        i32 st;
        // An open voice path is closed first through a copy on the participant's channel; for a
        // closed one the destroy command is enough.
        if (vp && vp->stVopena.uVoiceOperation != 0) {
            st = periph_forward(ch, req, p);
        } else {
            req->usReqState = 3;
            st = VCORE_DestroyPart(ch, p->usMSPChnlId, p->pstConf ? p->pstConf->usConfNo : 0);
        }
        return st ? finish(ch, req, st, name) : 0;
    }
    if (req->usReqState == 4) {
        const i32 st = usable(msg) ? VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x9313) : VDL_ERR_INVALID_PARAM;
        // The channel record goes only once the DSP has confirmed; after a refusal it stays.
        if (st == 0) VCORE_CloseChnl(p);
        return finish(ch, req, st, name);
    }
    return 0;
}
