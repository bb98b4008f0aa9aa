// Switch of a VoIP connection to a T.38 fax channel on the same time slot:
// voice path closed, VoIP channel destroyed and a FoIP channel created on
// the supervisor channel, the connection's record moved to the new channel,
// fax options and level sent. The handler sets its states itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/periph.h"

namespace {

// The switch runs as two requests handled by the same function, VCORE_SwitchToT38. The
// connection's own request, the parent, closes the voice path in states 0 and 1 and is then
// forwarded in state 2. Its copy on the supervisor channel goes through states 2 to 4 in
// copy_step, destroying the old channel and creating the new one. move_channel then rebuilds the
// connection's record, and the parent resumes at state 5 to send the fax options and at state 6 to
// end after the level. A failure on either side completes the parent.
enum { T38_OPT_LEN = 20, T38_KEEP = 0, T38_FAXOPT_AT = 4, T38_FAXLVL_AT = 16 };

SVdlReq *front_of(SChnl *ch)
{
    // The semaphore covers only the look at the list head; the request is used after it is
    // released.
    UT_SemWait(ch->ReqListSem, -2);
    SVdlReq *r = ch->pstReqList ? (SVdlReq *)UT_GetFrontNode(ch->pstReqList) : nullptr;
    UT_SemPost(ch->ReqListSem);
    if (!r) UT_ErrorLog(1, "VCORE_SwitchToT38: Request list empty\n");
    return r;
}

i32 finish(SChnl *conn, SVdlReq *req, i32 st)
{
    req->pvHdlrData = nullptr;
    return periph_finish(conn, req, st, "VCORE_SwitchToT38");
}

// A failure of the copy's steps: the copy ends, the parent completes.
i32 copy_fail(SChnl *supv, SVdlReq *copy, SChnl *conn, i32 st)
{
    // The caller passes conn in, so the copy is not needed once it has ended. The status goes to
    // the parent, and the supervisor's step itself returns 0.
    periph_end_copy(supv, copy);
    SVdlReq *parent = front_of(conn);
    if (parent) finish(conn, parent, st);
    return 0;
}

// A timeout message may come without a FIFO and is still let through, so that VCORE_CheckStatus
// can judge it.
bool usable(const SGtlMsg *m) { return m && (m->pucFifo || VCORE_IsTimeoutMessage(m)); }

// The connection's record becomes a FoIP channel with the new MSP id.
i32 move_channel(SChnl *conn, u16 newId, const u8 *opt)
{
    SDevice *dev = conn->pstDevice;
    // The move needs the old channel id, so it comes before usMSPChnlId is overwritten.
    if (DMGR_MoveChnl(dev, conn->usMSPChnlId, newId) != 0) return VDL_ERR_INVALID_STATE;
    conn->usMSPChnlId = newId;
    conn->ucPartKind = 2;
    conn->usChnlType = 7;
    conn->ucChnlState = 0;
    // Sequence index, ports, IP header flag and record and play state described the destroyed
    // channel, so they start afresh for the new one.
    UT_SemWait(conn->SeqSem, -2);
    conn->ucSeqIdx = 1;
    UT_SemPost(conn->SeqSem);
    conn->usDestUdp = 0;
    conn->usSrcUdp = 0;
    conn->ucIpHdrSet = 0;
    UT_SemWait(conn->RecPlaySem, -2);
    conn->ucRecPlayMode = 0;
    conn->uiStopRecCnt = 0;
    conn->uiStopPlayCnt = 0;
    UT_SemPost(conn->RecPlaySem);
    SFoipParams *fp = (SFoipParams *)calloc(1, sizeof(SFoipParams));
    if (!fp) {
        UT_ErrorLog(1, "VCORE_SwitchToT38:No memory avilable\n");
        return VDL_ERR_NOMEM;
    }
    const SFoipParams *def = (const SFoipParams *)DMGR_GetChnlDefaults(7);
    if (!def) {
        UT_ErrorLog(1, "VCORE_SwitchToT38:No FoIP defaults available\n");
        free(fp);
        return VDL_ERR_INVALID_STATE;
    }
    *fp = *def;
    const SVoipParams *old = (const SVoipParams *)conn->pvChnlParams;
    // The options come from the first source that has them: the request's block if its byte 0 is
    // 0, else the old VoIP record, else the FoIP defaults copied above. A block with byte 0 set to
    // 1 therefore leaves its bytes from 4 on and byte 16 unused.
    if (opt && opt[T38_KEEP] == 0) {
        std::memcpy(fp->aucFaxOpt, opt + T38_FAXOPT_AT, sizeof fp->aucFaxOpt);
        fp->ucFaxLvl = opt[T38_FAXLVL_AT];
    } else if (old) {
        std::memcpy(fp->aucFaxOpt, old->aucFaxOpt, sizeof fp->aucFaxOpt);
        fp->ucFaxLvl = old->ucFaxLvl;
    }
    if (old) fp->aucVceOpt[7] = old->aucVceOpt[7];
    // The old record is freed only after the last read through old; from here the connection owns
    // fp.
    free(conn->pvChnlParams);
    conn->pvChnlParams = fp;
    return 0;
}

// The copy's steps on the supervisor channel.
i32 copy_step(SChnl *supv, SVdlReq *copy, SGtlMsg *msg)
{
    SChnl *conn = periph_home(copy);
    // State 2 starts the copy and has no answer yet; the later states each need one.
    if (copy->usReqState != 2 && !usable(msg)) return copy_fail(supv, copy, conn, VDL_ERR_INVALID_PARAM);
    i32 st;
    switch (copy->usReqState) {
    case 2:
        // The state moves on before the command is sent, so the answer finds the step that checks
        // it.
        copy->usReqState = 3;
        st = VCORE_DestroyChannel(supv, conn->usMSPChnlId);
        return st ? copy_fail(supv, copy, conn, st) : 0;
    case 3:
        st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x0011);
        if (st != 0) return copy_fail(supv, copy, conn, st);
        copy->usReqState = 4;
        // Type 7 is the FoIP channel, created on the time slot the connection already has.
        st = VCORE_CreateChannel(supv, 7, conn->usTimeSlot);
        return st ? copy_fail(supv, copy, conn, st) : 0;
    case 4: {
        st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x0010);
        // The new channel id comes from the DSP: it must be in the answer.
        if (st == 0 && msg->uiFifoLen < 12) st = VDL_ERR_UNEXPECTED_RESPONSE;
        if (st != 0) return copy_fail(supv, copy, conn, st);
        // The id word lies in bytes 10 and 11, hence the minimum of 12 above: an answer of 10
        // bytes is refused before this read.
        const u16 newId = msp_word(msg, 10);
        SVdlReq *parent = front_of(conn);
        st = move_channel(conn, newId, parent ? (const u8 *)parent->pvUserData : nullptr);
        if (st != 0) return copy_fail(supv, copy, conn, st);
        periph_end_copy(supv, copy);
        VDL_TRACE(1, 1, "VCORE_SwitchToT38: Created MSP Chnl %d on Dev %d ConnId %d\n", newId,
                  conn->pstDevice->uiDevId, conn->uiConnId);
        // Without a parent the channel has still been moved, but there is no request to carry the
        // fax commands.
        if (!parent) return 0;
        const SFoipParams *fp = (const SFoipParams *)conn->pvChnlParams;
        // This step runs for the supervisor channel but changes a request of the connection, so it
        // takes the connection's list semaphore. State 5 is set before the send because the answer
        // comes back on the connection.
        UT_SemWait(conn->ReqListSem, -2);
        parent->usReqState = 5;
        UT_SemPost(conn->ReqListSem);
        st = VCORE_SetFaxOptions(conn, fp->aucFaxOpt, nullptr);
        if (st != 0) {
            UT_ErrorLog(1, "VCORE_SwitchToT38: Unable to send FAX_OPT\n");
            finish(conn, parent, st);
        }
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace

i32 VDL_SwitchToT38(u32 connId, const u8 *opt, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SwitchToT38");
    VDL_TRACE(0, 1, "Entered VDL_SwitchToT38\r\n");
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "Connection %u does not exist\r\n", connId);
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_SwitchToT38: Device is not up\r\n");
    // The block is optional, and a given one must hold at least T38_OPT_LEN bytes. With a null opt
    // the request carries no block, and move_channel falls back to the options stored in the VoIP
    // record.
    u8 *copy = opt ? (u8 *)malloc(T38_OPT_LEN) : nullptr;
    if (opt && !copy) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    if (copy) std::memcpy(copy, opt, T38_OPT_LEN);
    i32 r = periph_request(ch, connId, 0, VCORE_SwitchToT38, copy, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_SwitchToT38, Conn Id = %u, Status = %d\r\n", connId, r);
    return r;
}

i32 VCORE_SwitchToT38(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "Exiting..Invalid Chnl Pointer passed\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = front_of(ch);
    if (!req) return VDL_ERR_INVALID_STATE;
    VDL_TRACE(1, 1, "VCORE_SwitchToT38: Req state = %d, Conn = %d\n", req->usReqState, ch->uiConnId);
    // Channel id 0xFFFF is the supervisor channel, so the request found there is the forwarded
    // copy and not the parent.
    if (ch->usMSPChnlId == 0xFFFF) return copy_step(ch, req, msg);
    if (req->usReqState != 0 && !usable(msg)) return finish(ch, req, VDL_ERR_INVALID_PARAM);
    i32 st;
    switch (req->usReqState) {
    case 0: {
        if (msg) return finish(ch, req, VDL_ERR_INVALID_PARAM);
        if (ch->usChnlType != 2) {
            UT_ErrorLog(1, "VCORE_SwitchToT38: Channel Type Invalid\n");
            return finish(ch, req, VDL_ERR_T38_SWITCH);
        }
        if (ch->ucPartKind != 2) {
            UT_ErrorLog(1, "VCORE_SwitchToT38: Fax Switch not allowed on Conferenceparticipants\n");
            return finish(ch, req, VDL_ERR_T38_SWITCH);
        }
        SVoipParams *vp = (SVoipParams *)ch->pvChnlParams;
        // With the voice operation already 0 no command is needed, and state 1 is skipped.
        if (vp && vp->stVopena.uVoiceOperation != 0) {
            vp->stVopena.uVoiceOperation = 0;
            req->usReqState = 1;
            st = VCORE_VoipVopena(ch, &vp->stVopena, nullptr);
            return st ? finish(ch, req, st) : 0;
        }
        break;   // voice path closed: on to the forwarding
    }
    case 1:
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8000);
        if (st != 0) return finish(ch, req, st);
        break;
    case 5:
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8003);
        if (st != 0) return finish(ch, req, st);
        req->usReqState = 6;
        // By now pvChnlParams is the FoIP record that move_channel installed, which makes the cast
        // valid.
        st = VCORE_SetFaxLvl(ch, ((const SFoipParams *)ch->pvChnlParams)->ucFaxLvl, nullptr);
        if (st != 0) {
            UT_ErrorLog(1, "VCORE_SwitchToT38: Unable to send FAXLVL\n");
            return finish(ch, req, st);
        }
        return 0;
    case 6:
        return finish(ch, req, VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8026));
    // While the copy works on the supervisor channel the parent waits in state 2; a usable message
    // for the connection changes nothing then.
    default:
        return 0;
    }
    // Forward the destroy and create steps to the supervisor channel.
    req->usReqState = 2;
    SChnl *supv = DMGR_GetChannel(ch->pstDevice->uiDevId, 0xFFFF);
    st = periph_forward(ch, req, supv);
    if (st == VDL_ERR_NOMEM) UT_ErrorLog(1, "VCORE_SwitchToT38:No memory avilable\n");
    return st ? finish(ch, req, st) : 0;
}
