// Conferences on a device: creation with its DTS set-up, and teardown that
// closes every participant's voice path, destroys the participants and then
// the conference.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/periph.h"

namespace {

// What the create call hands its handler.
struct SConfTemplate {
    // The caller's id for the conference, separate from the number the DSP assigns in its answer.
    u32 uiConfId;
    u8 aucParams[4];
    u8 ucDtsFlag;
    // Set only when the flag is on and the caller gave a block; otherwise the default DTS block is
    // used.
    u8 ucHasDts;
    u8 aucDts[CONF_DTS_LEN];
};

// Teardown progress of the parent request: the participant whose destroy
// is on its way.
struct STeardown {
    // The participant's DSP channel id, used when the destroy answer does not name a participant
    // of this conference.
    u16 usPart;
};

// Points into the conference record itself, so writes through it change the record.
u8 *dts_of(SConf *c) { return c->aucParams + CONF_DTS_AT; }

// Returns the participant in the lowest filled slot. Teardown keeps no position, so a slot must be
// emptied before the next call or the same participant comes up again.
SChnl *next_participant(SConf *c)
{
    for (u32 i = 0; i < 128; i++)
        if (c->apstPart[i]) return c->apstPart[i];
    return nullptr;
}

bool voice_open(SChnl *p)
{
    // A channel without parameters counts as closed, so it goes straight to its destroy.
    const SVoipParams *vp = (const SVoipParams *)p->pvChnlParams;
    return vp && vp->stVopena.uVoiceOperation != 0;
}

// An answer the handler can read, or the engine's time-out.
bool usable(const SGtlMsg *m) { return m && (m->pucFifo || VCORE_IsTimeoutMessage(m)); }

} // namespace

SConf *VCORE_InitConference(SDevice *dev, u16 no, const void *tmplRaw)
{
    const SConfTemplate *t = (const SConfTemplate *)tmplRaw;
    if (!dev || !t) return nullptr;
    SConf *c = DMGR_AddConf(dev, no, t->uiConfId);
    if (!c) return nullptr;
    c->usConfNo = no;
    c->pstDevice = dev;
    std::memcpy(c->aucParams + CONF_PARAMS_AT, t->aucParams, 4);
    c->aucParams[CONF_DTS_FLAG_AT] = t->ucDtsFlag;
    if (t->ucHasDts) std::memcpy(dts_of(c), t->aucDts, CONF_DTS_LEN);
    else std::memcpy(dts_of(c), DMGR_GetConfDefaults() + 4, CONF_DTS_LEN);
    // The flag forces the first byte to 1 in the caller's block and the defaults alike.
    // VCORE_CreateConference reads that byte to decide whether the DTS command is sent.
    if (t->ucDtsFlag) dts_of(c)[0] = 1;
    return c;
}

i32 VDL_CreateConference(u32 devId, u32 confId, const u8 *params, u8 dtsFlag, const u8 *dts, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_CreateConference");
    VDL_TRACE(0, 1, "Entered VDL_CreateConference ConfId:%d\r\n", confId);
    if (!params) {
        UT_ErrorLog(0, "Conference parameters not provided\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) {
        UT_ErrorLog(0, "Invalid device id\r\n");
        return VDL_ERR_INVALID_DEVID;
    }
    VDL_CHECK_DEVICE_UP(d, VDL_ERR_DEVICE_STATE, "VDL_CreateConference: Device is not up.\r\n");
    if (DMGR_GetConfById(confId)) {
        UT_ErrorLog(0, "Conference already exists.\r\n");
        return VDL_ERR_INVALID_CONFID;
    }
    SConfTemplate *t = (SConfTemplate *)calloc(1, sizeof(SConfTemplate));
    if (!t) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    t->uiConfId = confId;
    // The caller must supply at least 4 bytes here, and CONF_DTS_LEN bytes when it passes a DTS
    // block.
    std::memcpy(t->aucParams, params, 4);
    t->ucDtsFlag = dtsFlag;
    // A block passed without the flag is ignored.
    if (dtsFlag && dts) {
        t->ucHasDts = 1;
        std::memcpy(t->aucDts, dts, CONF_DTS_LEN);
    }
    // The conference has no record yet, so the request runs on the device's supervisor channel,
    // with the template as its data.
    i32 r = periph_request(&d->stSupvChnl, confId, 2, VCORE_CreateConference, t, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_CreateConference Status = %d\r\n", r);
    return r;
}

i32 VCORE_CreateConference(SChnl *ch, SGtlMsg *msg)
{
    i32 err = 0;
    SVdlReq *req = periph_enter(ch, "VCORE_CreateConference", &err);
    if (!req) return err;
    const SConfTemplate *t = (const SConfTemplate *)req->pvUserData;
    i32 st = 0;
    bool done = false;
    // State 1 sends the first command and needs no message; each later state must have an answer
    // it can read or a time-out.
    if (!t || (req->usReqState > 1 && !usable(msg))) {
        st = VDL_ERR_INVALID_PARAM;
        done = true;
    } else if (req->usReqState == 1) {
        st = VCORE_CreateConf(ch, t->aucParams[0], t->aucParams[1]);
        done = st != 0;
    } else if (req->usReqState == 2) {
        st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x9310);
        // The conference number the DSP gave must be in its answer.
        if (st == 0 && msg->uiFifoLen < 12) st = VDL_ERR_UNEXPECTED_RESPONSE;
        SConf *c = nullptr;
        if (st == 0) {
            const u16 no = msp_word(msg, 10);
            c = VCORE_InitConference(ch->pstDevice, no, t);
            if (!c) st = VDL_ERR_NOMEM;
            else VDL_TRACE(1, 1, "Created MSP Conference %d on Dev %d ConfId %d\n", no, ch->pstDevice->uiDevId,
                           t->uiConfId);
        }
        // The status is tested first because the record is null after a failure. A zero first byte
        // means no DTS step, so creation ends here.
        if (st != 0 || dts_of(c)[0] == 0) {
            done = true;
        } else {
            st = VCORE_ConfSetDTS(ch, c->usConfNo, dts_of(c));
            done = st != 0;
        }
    } else if (req->usReqState == 3) {
        // Without the flag, the answer's status is not looked at and the request finishes with 0.
        st = t->ucDtsFlag ? VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x9316) : 0;
        done = true;
    }
    if (!done) return 0;
    return periph_finish(ch, req, st, "VCORE_CreateConference");
}

i32 VDL_DestroyConference(u32 confId, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_DestroyConference");
    VDL_TRACE(0, 1, "Entered VDL_DestroyConference ConfId:%d\r\n", confId);
    SConf *c = DMGR_GetConfById(confId);
    if (!c) {
        UT_ErrorLog(0, "Invalid conference id\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(c->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_DestroyConference: Device is not up\r\n");
    SChnl *supv = DMGR_GetChannel(c->pstDevice->uiDevId, 0xFFFF);
    // The block carries the id and not the record's address, so each step looks the conference up
    // again and notices when it is gone.
    u32 *blk = (u32 *)malloc(sizeof(u32));
    if (!blk || !supv) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        free(blk);
        return VDL_ERR_NOMEM;
    }
    *blk = confId;
    i32 r = periph_request(supv, confId, 2, VCORE_DestroyConference, blk, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_DestroyConference, ConfId = %u\r\n", confId);
    return r;
}

namespace {

// The single end of a teardown, for success and failure. The conference may be null, and its
// record must not be used after this returns.
i32 finish_teardown(SChnl *supv, SVdlReq *req, SConf *c, i32 st)
{
    // The conference is unregistered whatever the status; participants it
    // still has must not point at the freed record.
    if (c) {
        for (SChnl *&p : c->apstPart) {
            if (p) p->pstConf = nullptr;
            p = nullptr;
        }
        DMGR_RemoveConf(c->pstDevice, c->usConfNo);
    }
    req->pvRespData = nullptr;
    req->uiRespDataLen = 0;
    VDL_TRACE(1, 1, "VCORE_DestroyConference Completing req (state=%d status=%d conn=%u)\n", req->usReqState, st,
              supv->uiConnId);
    return periph_complete(supv, req, st);
}

// The next step from the supervisor: the next participant's voice close,
// its destroy, or the conference's destroy.
i32 next_step(SChnl *supv, SVdlReq *req, SConf *c)
{
    SChnl *p = next_participant(c);
    i32 st;
    // The step is set before its command goes out: the answer may be
    // handled before the send returns.
    if (!p) {
        // Each state set here is one below the one that handles the answer: 4 is followed by case
        // 5, which checks the conference's destroy.
        req->usReqState = 4;
        st = VCORE_DestroyConf(supv, c->usConfNo);
    } else if (!voice_open(p)) {
        ((STeardown *)req->pvHdlrData)->usPart = p->usMSPChnlId;
        // The answer arrives as case 4 on the supervisor, which then calls this function again for
        // the next participant.
        req->usReqState = 3;
        st = VCORE_DestroyPart(supv, p->usMSPChnlId, c->usConfNo);
    } else {
        ((STeardown *)req->pvHdlrData)->usPart = p->usMSPChnlId;
        // The forwarded copy starts at state 2 on the participant's channel and closes the voice
        // path there; copy_step then sends the destroy.
        req->usReqState = 1;
        st = periph_forward(supv, req, p);
    }
    return st ? finish_teardown(supv, req, c, st) : 0;
}

// The copy's steps on a participant's channel.
i32 copy_step(SChnl *part, SVdlReq *copy, SGtlMsg *msg)
{
    SChnl *supv = periph_home(copy);
    SVdlReq *parent = periph_parent(supv);
    const u32 *blk = parent ? (const u32 *)parent->pvUserData : nullptr;
    SConf *c = blk ? DMGR_GetConfById(*blk) : nullptr;
    // With no parent left there is nothing to report to, so only the copy is ended.
    if (!parent) {
        periph_end_copy(part, copy);
        return 0;
    }
    // The parent sits in the supervisor's request list while this code runs for another channel,
    // so its state is changed under that list's semaphore.
    auto raise = [&](u16 to) {
        UT_SemWait(supv->ReqListSem, -2);
        parent->usReqState = to;
        UT_SemPost(supv->ReqListSem);
    };
    // State 2 is the copy's first step and has no answer to read; the other states need one. On
    // failure the copy ends before the parent's teardown finishes.
    if (!c || (copy->usReqState != 2 && !usable(msg))) {
        periph_end_copy(part, copy);
        finish_teardown(supv, parent, c, VDL_ERR_INVALID_PARAM);
        return 0;
    }
    if (copy->usReqState == 2) {
        raise(2);
        SVoipParams *vp = (SVoipParams *)part->pvChnlParams;
        // This is the field voice_open tests, so the participant counts as closed from here on.
        vp->stVopena.uVoiceOperation = 0;
        i32 st = VCORE_VoipVopena(part, &vp->stVopena, nullptr);
        if (st != 0) {
            periph_end_copy(part, copy);
            finish_teardown(supv, parent, c, st);
        }
        return 0;
    }
    if (copy->usReqState == 3) {
        i32 st = VCORE_CheckStatus(msg, part->usMSPChnlId, 2, 2, 0x8000);
        // The parent moves to 3 before the destroy goes out, so that the answer is handled as its
        // case 4. The participant's id was already stored by next_step.
        raise(3);
        const u16 id = part->usMSPChnlId;
        periph_end_copy(part, copy);
        if (st == 0) st = VCORE_DestroyPart(supv, id, c->usConfNo);
        if (st != 0) finish_teardown(supv, parent, c, st);
        return 0;
    }
    return 0;
}

} // namespace

// Serves the supervisor's request and the copies on participants. With one open participant, the
// parent goes from 1 to the copy's states 2 and 3, then case 4 finds no one left and sends the
// conference's destroy, and case 5 finishes.
i32 VCORE_DestroyConference(SChnl *ch, SGtlMsg *msg)
{
    VDL_TRACE(1, 1, "Entered VCORE_DestroyConference\n");
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to VCORE_DestroyConference\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_DestroyConference");
    if (!req) return VDL_ERR_INVALID_STATE;
    VDL_TRACE(1, 1, "VCORE_DestroyConference: Conn %u Req state = %d\n", ch->uiConnId, req->usReqState);
    // Only the supervisor has channel id 0xFFFF; on other channels the request is a forwarded
    // copy.
    if (ch->usMSPChnlId != 0xFFFF) return copy_step(ch, req, msg);
    const u32 *blk = (const u32 *)req->pvUserData;
    SConf *c = blk ? DMGR_GetConfById(*blk) : nullptr;
    if (blk && !c) UT_ErrorLog(1, "VCORE_DestroyConference: Invalid conference id confId:%d\n", *blk);
    // States 1 and 2 may come without a message, but one that is present must still be usable.
    // Later states require one.
    if (!c || (req->usReqState > 2 && !usable(msg)) || (req->usReqState <= 2 && msg && !usable(msg)))
        return finish_teardown(ch, req, c, VDL_ERR_INVALID_PARAM);
    switch (req->usReqState) {
    case 1: {
        // Must exist before next_step, which writes the participant's id into it.
        req->pvHdlrData = calloc(1, sizeof(STeardown));
        if (!req->pvHdlrData) return finish_teardown(ch, req, c, VDL_ERR_NOMEM);
        return next_step(ch, req, c);
    }
    case 4: {
        i32 st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x9313);
        if (st != 0) return finish_teardown(ch, req, c, st);
        // The channel the answer names, when it is one of this
        // conference's participants; else the one whose destroy was sent.
        const u16 sent = ((STeardown *)req->pvHdlrData)->usPart;
        // The word at offset 10 takes up bytes 10 and 11, so a shorter answer than 12 bytes names
        // no channel.
        SChnl *p = msg->uiFifoLen >= 12 ? DMGR_GetChannel(ch->pstDevice->uiDevId, msp_word(msg, 10)) : nullptr;
        if (!p || p->pstConf != c || (p->ucPartKind != 0 && p->ucPartKind != 1))
            p = DMGR_GetChannel(ch->pstDevice->uiDevId, sent);
        // If neither lookup gives a channel of this conference, the slot is cleared directly, with
        // the index kept within the table's 128 entries.
        if (p && p->pstConf == c) VCORE_CloseChnl(p);
        else if (sent < 128) c->apstPart[sent] = nullptr;
        return next_step(ch, req, c);
    }
    case 5:
        // The conference is removed even when the DSP reports an error; the status only becomes
        // the request's result.
        return finish_teardown(ch, req, c, VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x9311));
    // The parent's states 2 and 3 are stages of the participant's copy, so a message that reaches
    // the supervisor then changes nothing.
    default:
        return 0;
    }
}
