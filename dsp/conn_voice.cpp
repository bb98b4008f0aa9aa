// Voice coding of a VoIP connection: codec, packet interval, payload
// types, SSRC, echo-canceller reset and NTE. Codec and interval of an open
// voice path change by closing it, sending the change and reopening it.
#include <cstring>

#include "dsp/conn_settings_priv.h"
#include "dsp/mspcmds/mspcmds.h"

using namespace connset;

namespace {

// Parameter blocks of the calls.
struct PayloadBlock {
    // The library's index, which selects the row of aucPlType; usDspCodec is the device's code for
    // the same codec and goes into the command.
    u8 ucCodec;
    u16 usDspCodec;
    u8 ucPayloadType;
    u8 ucDir;
};
// The five arguments of the call, in call order; VCORE_SendNteCmd takes them in another.
struct NteBlock {
    u32 uiA;
    u16 usB;
    u16 usC;
    u32 uiD;
    u16 usE;
};
// Handler block of a codec change.
struct CodecHdlr {
    // 1 once the change holds; a completion with status 0 then makes the codec current.
    u8 ucDone;
    // RTP payload type before the change, put back on any other completion.
    u32 uiSavedPT;
    // Status that started the fallback to the old payload type, 0 for none. It is reported in
    // place of the fallback's own result.
    i32 iFirstFail;
};

// Handler block of an interval change: the voice path is to be reopened,
// and the interval the record had.
struct IntervalHdlr {
    u8 ucReopen;
    u8 ucOld;
};

// The connection and its device, looked up and checked for every call.
SChnl *conn_up(u32 connId, const char *badConn, const char *notUp, i32 &err, bool withIds = false)
{
    // err is written on failure alone, so a caller reads it only when it gets no channel. With
    // withIds the notUp text is a format that takes the device id; otherwise it is printed as it
    // stands.
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, badConn, connId);
        err = VDL_ERR_INVALID_CONNID;
        return nullptr;
    }
    if (!VDL_DeviceIsUp(ch->pstDevice)) {
        if (withIds) UT_ErrorLog(0, notUp, ch->pstDevice ? ch->pstDevice->uiDevId : 0u);
        else UT_ErrorLog(0, "%s", notUp);
        err = VDL_ERR_DEVICE_NOT_UP;
        return nullptr;
    }
    return ch;
}

// The device type's entry of a codec; none when the type has no table.
const SCodecEntry *codec_entry(const SDevice *d, u8 codec)
{
    // Codec indexes run from 0 to 31, so 32 and above give null just as an unknown device type
    // does.
    SDeviceConfig *cfg = DMGR_GetVDLDeviceConfig(d->ucDevType);
    return cfg && codec < 32 ? &cfg->astCodec[codec] : nullptr;
}

bool codec_supported(const SDevice *d, u8 codec)
{
    const SCodecEntry *e = codec_entry(d, codec);
    return e && e->ucSupported == 1;
}

// Wraps the block in a request and submits it. new_req takes the block over and frees it when no
// request can be made. A required block that is null ends in VDL_ERR_NOMEM too, so the callers
// need not test their malloc.
i32 queue(SChnl *ch, u32 connId, PFN_REQ_HDLR hdlr, void *block, bool needBlock, SVdlRequest *vreq)
{
    SVdlReq *req = new_req(connId, 0, hdlr, block, needBlock);
    if (!req) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    return VCORE_SubmitRequest(ch, req, vreq);
}

// Voice path closed (operation 0) or reopened (operation 1).
i32 send_vopena(SChnl *ch, SVoipParams *vp, u32 op)
{
    vp->stVopena.uVoiceOperation = op;
    const i32 r = VCORE_VoipVopena(ch, &vp->stVopena, nullptr);
    // A reopen that could not even be built leaves the path closed, and the
    // record must say so, or no later call would open it again.
    if (r == VDL_ERR_INVALID_PARAM && op != 0) vp->stVopena.uVoiceOperation = 0;
    return r;
}

// Answer to an opening or closing of the voice path; the SSRC change, which sends the same
// command, uses it too.
i32 check_vopena(SChnl *ch, SGtlMsg *msg) { return VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8000); }

} // namespace

// ------------------------------------------------------------------ codec
i32 VDL_SetCodecType(u32 connId, u8 codec, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetCodecType");
    VDL_TRACE(0, 1, "Entered VDL_SetCodecType\r\n");
    i32 err = 0;
    SChnl *ch = conn_up(connId, "VDL_SetCodecType:Invalid connection id\r\n", "VDL_SetCodecType: Device not up\r\n", err);
    if (!ch) return err;
    const SDevice *d = ch->pstDevice;
    if (codec >= 32) {
        UT_ErrorLog(0, "VDL_SetCodecType: Invalid codec vlue\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    // Support depends on the device type: the entry's flag must be exactly 1, and a type without a
    // table supports nothing.
    if (!codec_supported(d, codec)) {
        UT_ErrorLog(0, "VDL_SetCodecType: Codec %u not supported on device %u of type %u\r\n", codec, d->uiDevId,
                    d->ucDevType);
        return VDL_ERR_INVALID_PARAM;
    }
    u8 *b = (u8 *)malloc(1);
    if (b) *b = codec;
    const i32 r = queue(ch, connId, VCORE_SetCodecType, b, true, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SetCodecType Status = %d\r\n", r);
    return r;
}

// Closes the path and opens it with the new payload type. Say the RTP header has 0 and the new
// codec's entry is 8: state 1 saves 0, writes 8 and closes; state 2 opens with 8; state 3 makes
// the codec current if that was accepted. If refused, state 3 puts 0 back and opens again, and
// state 4 ends with the refusal seen in state 3.
i32 VCORE_SetCodecType(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "VCORE_SetCodecType: Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetCodecType");
    if (!req) return VDL_ERR_INVALID_STATE;
    const u8 *codec = (const u8 *)req->pvUserData;
    SVoipParams *vp = voip(ch);
    CodecHdlr *h = (CodecHdlr *)req->pvHdlrData;
    // Every completion: a good change makes the codec current, anything
    // else gives the RTP header its old payload type back; the first
    // refusal is what the caller learns.
    auto done = [&](i32 st) {
        // Without h nothing has been changed yet, so there is nothing to put back.
        if (h) {
            if (h->ucDone && st == 0) vp->ucCurCodec = *codec;
            else vp->stVopena.uRtpHeaderPT = h->uiSavedPT;
            // Replaced last: the test above needs the status of the step itself.
            if (h->iFirstFail) st = h->iFirstFail;
        }
        return finish(ch, req, st);
    };
    switch (req->usReqState) {
    case 1: {
        if (!codec) return done(VDL_ERR_INVALID_PARAM);
        if (ch->usChnlType != 2 || !vp) return done(VDL_ERR_UNSUPPORTED);
        // Kind 0 is a TDM-side participant, refused before anything in the record is changed.
        if (ch->ucPartKind == 0) return done(VDL_ERR_PRECONDITION);
        h = (CodecHdlr *)calloc(1, sizeof(CodecHdlr));
        if (!h) return done(VDL_ERR_NOMEM);
        // Every step is a separate call of this handler, so what the later ones need hangs on the
        // request.
        req->pvHdlrData = h;
        h->uiSavedPT = vp->stVopena.uRtpHeaderPT;
        // First byte of the codec's row, which VCORE_SetPayloadType updates. The old value has to
        // be saved before this line.
        vp->stVopena.uRtpHeaderPT = vp->aucPlType[*codec][0];
        // With the path closed there is nothing to send: the record alone carries the change to
        // the next opening.
        if (vp->stVopena.uVoiceOperation == 0) {
            h->ucDone = 1;
            return done(0);
        }
        const i32 r = send_vopena(ch, vp, 0);
        return r ? done(r) : 0;
    }
    case 2: {
        const i32 st = check_vopena(ch, msg);
        if (st) return done(st);
        i32 r = send_vopena(ch, vp, 1);
        if (r == VDL_ERR_INVALID_PARAM) {
            // The new payload type cannot go into an RTP header: as for a
            // refused reopen, the path opens again with the old one.
            h->iFirstFail = r;
            vp->stVopena.uRtpHeaderPT = h->uiSavedPT;
            // The failed opening brings no answer. State 3 makes the next answer arrive as 4,
            // where a good one means that the old payload type is back and not that the codec has
            // changed.
            req->usReqState = 3;
            r = send_vopena(ch, vp, 1);
        }
        return r ? done(r) : 0;
    }
    case 3: {
        const i32 st = check_vopena(ch, msg);
        if (st == 0) {
            h->ucDone = 1;
            return done(0);
        }
        // Refused with the new payload type: open again with the old one.
        h->iFirstFail = st;
        vp->stVopena.uRtpHeaderPT = h->uiSavedPT;
        // If this opening cannot be sent either, done still reports the first refusal.
        const i32 r = send_vopena(ch, vp, 1);
        return r ? done(r) : 0;
    }
    case 4: {
        const i32 st = check_vopena(ch, msg);
        // A good answer here only restores the old coding, so it must not make the new codec
        // current.
        h->ucDone = 0;
        return done(st);
    }
    default:
        return done(VDL_ERR_INVALID_PARAM);
    }
}

// -------------------------------------------------------- packet interval
i32 VDL_SetPacketInterval(u32 connId, u8 interval, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetPacketInterval");
    VDL_TRACE(0, 1, "Entered VDL_SetPacketInterval\r\n");
    i32 err = 0;
    SChnl *ch = conn_up(connId, "VDL_SetPacketInterval:Invalid connection id %u\r\n",
                        "VDL_SetPacketInterval: Device %u not up\r\n", err, true);
    if (!ch) return err;
    const SDevice *d = ch->pstDevice;
    // 5 is the one value allowed besides multiples of 10: 20 and 30 pass, 15 and 25 are refused.
    if (interval != 5 && interval % 10 != 0) {
        UT_ErrorLog(0, "VDL_SetPacketInterval: Conn %u - Invalid Pkt. interval: %u\r\n", connId, interval);
        return VDL_ERR_INVALID_PARAM;
    }
    SDeviceConfig *cfg = DMGR_GetVDLDeviceConfig(d->ucDevType);
    if (!cfg) {
        UT_ErrorLog(0, "VDL_SetPacketInterval:Device type for this conn. id is invalid \r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    // The ranges of the codec the connection has now, not of one a queued
    // request may still change it to.
    const SVoipParams *vp = voip(ch);
    // Without VoIP parameters or a known codec there are no ranges to test; a connection that is
    // not VoIP is then refused by the handler.
    if (vp && vp->ucCurCodec < 32) {
        const SCodecEntry &e = cfg->astCodec[vp->ucCurCodec];
        // Two ranges at most are read, whatever the count says, and a count of 0 sets no limit of
        // its own.
        const u32 n = e.ucRanges < 2 ? e.ucRanges : 2;
        bool inside = n == 0;
        // Each range is stored upper end first, both ends included: with 30 and 10 an interval of
        // 20 is inside, 40 is not.
        for (u32 i = 0; i < n; i++)
            if (interval >= e.aucRange[i][1] && interval <= e.aucRange[i][0]) inside = true;
        if (!inside) {
            UT_ErrorLog(0, "VDL_SetPacketInterval: Conn %u - Invalid Pkt. interval: %u\r\n", connId, interval);
            return VDL_ERR_INVALID_PARAM;
        }
    }
    u8 *b = (u8 *)malloc(1);
    if (b) *b = interval;
    const i32 r = queue(ch, connId, VCORE_SetPacketInterval, b, true, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SetPacketInterval Status = %d\r\n", r);
    return r;
}

// State 1 closes an open path, 2 sends the options with the new interval, 3 takes their answer and
// reopens, 4 takes the reopening's answer. The loop serves just the way from 1 to 2 when nothing
// had to be closed.
i32 VCORE_SetPacketInterval(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "VCORE_SetPacketInterval: Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetPacketInterval");
    if (!req) return VDL_ERR_INVALID_STATE;
    const u8 *interval = (const u8 *)req->pvUserData;
    SVoipParams *vp = voip(ch);
    IntervalHdlr *h = (IntervalHdlr *)req->pvHdlrData;
    for (;;) {
        switch (req->usReqState) {
        case 1:
            if (!interval) return finish(ch, req, VDL_ERR_INVALID_PARAM);
            if (ch->usChnlType != 2 || !vp) return finish(ch, req, VDL_ERR_UNSUPPORTED);
            h = (IntervalHdlr *)calloc(1, sizeof(IntervalHdlr));
            if (!h) return finish(ch, req, VDL_ERR_NOMEM);
            req->pvHdlrData = h;
            // With a 1 in option byte 4 the interval is sent to an open path without closing it,
            // so no reopening follows.
            if (vp->stVopena.uVoiceOperation != 0 && vp->aucVceOpt[4] != 1) {
                h->ucReopen = 1;
                const i32 r = send_vopena(ch, vp, 0);
                return r ? finish(ch, req, r) : 0;
            }
            // No command went out, so no answer will move the state on: it is done by hand, and
            // the message is cleared since it answers nothing.
            req->usReqState++;
            msg = nullptr;
            continue;
        case 2: {
            if (h->ucReopen) {
                const i32 st = check_vopena(ch, msg);
                if (st) return finish(ch, req, st);
            }
            // The record keeps the interval the DSP has: the old one when
            // the new one is refused or cannot be sent.
            h->ucOld = vp->aucVceOpt[0];
            vp->aucVceOpt[0] = *interval;
            const i32 r = VCORE_VoipVceopt(ch, vp->aucVceOpt, nullptr);
            if (r) {
                vp->aucVceOpt[0] = h->ucOld;
                return finish(ch, req, r);
            }
            return 0;
        }
        case 3: {
            const i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8001);
            if (st) {
                vp->aucVceOpt[0] = h->ucOld;
                return finish(ch, req, st);
            }
            // Reopened only if this request closed it; a path that was closed before stays closed.
            if (h->ucReopen && vp->stVopena.uVoiceOperation == 0) {
                const i32 r = send_vopena(ch, vp, 1);
                return r ? finish(ch, req, r) : 0;
            }
            return finish(ch, req, 0);
        }
        case 4:
            return finish(ch, req, check_vopena(ch, msg));
        default:
            return finish(ch, req, VDL_ERR_INVALID_PARAM);
        }
    }
}

// ----------------------------------------------------------- payload type
i32 VDL_SetPayloadType(u32 connId, u8 codec, u8 pt, u8 dir, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetPayloadType");
    VDL_TRACE(0, 1, "Entered VDL_SetPayloadType\r\n");
    i32 err = 0;
    SChnl *ch = conn_up(connId, "VDL_SetPayloadType:Invalid connection id\r\n", "VDL_SetPayloadType: Device not up\r\n",
                        err);
    if (!ch) return err;
    const SDevice *d = ch->pstDevice;
    if (codec > 31) {
        UT_ErrorLog(0, "VDL_SetPayloadType: Invalid Codec type,Codec = %d\r\n", codec);
        return VDL_ERR_INVALID_PARAM;
    }
    if (dir > 2) {
        UT_ErrorLog(0, "VDL_SetPayloadType: Invalid Dir,eDir = %d\r\n", dir);
        return VDL_ERR_INVALID_PARAM;
    }
    // This test also covers the dereference of codec_entry below, which is null for a device type
    // without a table.
    if (!codec_supported(d, codec)) {
        UT_ErrorLog(0, "VDL_SetPayloadType: Codec %u not supported on device %u of type %u\r\n", codec, d->uiDevId,
                    d->ucDevType);
        return VDL_ERR_INVALID_PARAM;
    }
    PayloadBlock *b = (PayloadBlock *)malloc(sizeof(PayloadBlock));
    if (b) *b = PayloadBlock{codec, codec_entry(d, codec)->usMspCode, pt, dir};
    const i32 r = queue(ch, connId, VCORE_SetPayloadType, b, true, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SetPayloadType Status = %d\r\n", r);
    return r;
}

// Directions 0 and 1 take one command and end in state 2. Direction 2 sets the sending side first
// and the receiving side after a good answer, ending in state 3.
i32 VCORE_SetPayloadType(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "VCORE_SetPayloadType: Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetPayloadType");
    if (!req) return VDL_ERR_INVALID_STATE;
    const PayloadBlock *b = (const PayloadBlock *)req->pvUserData;
    // A good answer for the sending direction puts the payload type into
    // the table that a codec change takes its RTP header from.
    auto done = [&](i32 st) {
        SVoipParams *vp = voip(ch);
        // For direction 2 a status of 0 gets here only with the receiving answer, so a refusal
        // there leaves the table as it was.
        if (st == 0 && vp && b->ucDir != 1) {
            // The whole four-byte row is cleared first, so no older value remains behind the new
            // first byte.
            std::memset(vp->aucPlType[b->ucCodec], 0, 4);
            vp->aucPlType[b->ucCodec][0] = b->ucPayloadType;
        }
        return finish(ch, req, st);
    };
    const u16 fcTx = 0x802B, fcRx = 0x802D;
    switch (req->usReqState) {
    case 1: {
        if (!b) return finish(ch, req, VDL_ERR_INVALID_PARAM);
        const i32 r = VCORE_PlTypSet(ch, b->ucDir == 1 ? 1 : 0, (u8)b->usDspCodec, b->ucPayloadType);
        return r ? finish(ch, req, r) : 0;
    }
    case 2: {
        const i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, b->ucDir == 1 ? fcRx : fcTx);
        if (st || b->ucDir != 2) return done(st);
        const i32 r = VCORE_PlTypSet(ch, 1, (u8)b->usDspCodec, b->ucPayloadType);
        return r ? finish(ch, req, r) : 0;
    }
    case 3:
        return done(VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, fcRx));
    default:
        return finish(ch, req, VDL_ERR_INVALID_PARAM);
    }
}

// ------------------------------------------------------------------- SSRC
i32 VDL_SetRtpSsrcHeader(u32 connId, u32 ssrc, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetRtpSsrcHeader");
    VDL_TRACE(0, 1, "Entered VDL_SetRtpSsrcHeader\r\n");
    i32 err = 0;
    SChnl *ch = conn_up(connId, "VDL_SetRtpSsrcHeader:Invalid connection id\r\n",
                        "VDL_SetRtpSsrcHeader: Device not up\r\n", err);
    if (!ch) return err;
    u32 *b = (u32 *)malloc(sizeof(u32));
    if (b) *b = ssrc;
    const i32 r = queue(ch, connId, VCORE_SetRtpSsrcHeader, b, true, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SetRtpSsrcHeader, Status = %u\r\n", (u32)r);
    return r;
}

// Stores the SSRC in the connection's parameters, then sends the voice path command again, which
// carries it.
i32 VCORE_SetRtpSsrcHeader(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "VCORE_SetRtpSsrcHeader: Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetRtpSsrcHeader");
    if (!req) return VDL_ERR_INVALID_STATE;
    const u32 *ssrc = (const u32 *)req->pvUserData;
    switch (req->usReqState) {
    case 1: {
        if (!ssrc) return finish(ch, req, VDL_ERR_INVALID_PARAM);
        SVoipParams *vp = voip(ch);
        // Stored before the type is judged: a FoIP connection keeps the value in its record
        // although the call ends with VDL_ERR_UNSUPPORTED.
        if (SFoipParams *fp = foip(ch)) fp->stVopena.uSSRC = *ssrc;
        if (vp) vp->stVopena.uSSRC = *ssrc;
        if (ch->usChnlType != 2 || !vp) return finish(ch, req, VDL_ERR_UNSUPPORTED);
        // The present operation goes with it: a closed path is told 0 again.
        const i32 r = VCORE_VoipVopena(ch, &vp->stVopena, nullptr);
        return r ? finish(ch, req, r) : 0;
    }
    case 2:
        return finish(ch, req, check_vopena(ch, msg));
    default:
        return finish(ch, req, VDL_ERR_INVALID_PARAM);
    }
}

// ---------------------------------------------------------- echo canceller
i32 VDL_EchoCancellorReset(u32 connId, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_EchoCancellorReset");
    VDL_TRACE(0, 1, "Entered VDL_EchoCancellorReset\r\n");
    i32 err = 0;
    SChnl *ch = conn_up(connId, "VDL_EchoCancellorReset:Invalid connection id\r\n",
                        "VDL_EchoCancellorReset: Device not up\r\n", err);
    if (!ch) return err;
    // There are no parameters, so needBlock is false and the null block is not taken for a failed
    // allocation.
    const i32 r = queue(ch, connId, VCORE_EchoCancellorReset, nullptr, false, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_EchoCancellorReset Status = %d\r\n", r);
    return r;
}

// The reset consists of sending the echo canceller options in the channel record once more,
// unchanged.
i32 VCORE_EchoCancellorReset(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "VCORE_EchoCancellorReset: Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_EchoCancellorReset");
    if (!req) return VDL_ERR_INVALID_STATE;
    switch (req->usReqState) {
    case 1: {
        SVoipParams *vp = voip(ch);
        if (!vp) return finish(ch, req, VDL_ERR_UNSUPPORTED);
        const i32 r = VCORE_VoipEchoCancel(ch, vp->aucEcOpt, nullptr);
        return r ? finish(ch, req, r) : 0;
    }
    case 2:
        return finish(ch, req, VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8006));
    default:
        return finish(ch, req, VDL_ERR_INVALID_PARAM);
    }
}

// -------------------------------------------------------------------- NTE
i32 VDL_SendNteEvent(u32 connId, u32 a, u16 b, u16 c, u32 d, u16 e, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SendNteEvent");
    VDL_TRACE(0, 1, "Entered VDL_SendNteEvent\r\n");
    i32 err = 0;
    SChnl *ch = conn_up(connId, "VDL_SendNteEvent:Invalid connection id\r\n", "VDL_SendNteEvent: Device not up\r\n",
                        err);
    if (!ch) return err;
    NteBlock *blk = (NteBlock *)malloc(sizeof(NteBlock));
    if (blk) *blk = NteBlock{a, b, c, d, e};
    const i32 r = queue(ch, connId, VCORE_SendNte, blk, true, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SendNteEvent,Status = %u\r\n", (u32)r);
    return r;
}

i32 VCORE_SendNte(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "VCORE_SendNte: Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SendNte");
    if (!req) return VDL_ERR_INVALID_STATE;
    const NteBlock *b = (const NteBlock *)req->pvUserData;
    switch (req->usReqState) {
    case 1: {
        if (!b) return finish(ch, req, VDL_ERR_INVALID_PARAM);
        if (!voip(ch)) return finish(ch, req, VDL_ERR_UNSUPPORTED);
        // The order differs from the block's: a call with 1, 2, 3, 4, 5 passes 1, 4, 2, 5, 3. All
        // are plain integers, so the compiler need not notice a mix-up.
        const i32 r = VCORE_SendNteCmd(ch, b->uiA, b->uiD, b->usB, b->usE, b->usC);
        return r ? finish(ch, req, r) : 0;
    }
    case 2:
        return finish(ch, req, VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x801E));
    default:
        return finish(ch, req, VDL_ERR_INVALID_PARAM);
    }
}
