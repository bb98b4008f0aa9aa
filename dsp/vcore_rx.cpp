// Receive side of the request engine: routes what the DSP sends to the
// matching request, to event callbacks, or to the voice channels' hooks.
#include <cstdlib>
#include <cstring>

#include "dsp/vdl_hooks.h"
#include "dsp/periph.h"
#include "dsp/vdl_priv.h"

// Messages enter at VCORE_GTLReadCallback, which sorts them by class and type into answers and
// events. VCORE_ProcessResponse checks an answer's index under the channel's SeqSem, then runs the
// front request's handler under the handler lock; time-outs and terminators, which have no FIFO,
// come to it directly. VCORE_ProcessEvent finds the event's channel and offers the event to the
// fax switchover, then to the application hook, and last writes it into a flat record for a
// callback. The pointer declared here is the callback used when neither channel nor device has its
// own.
static PFN_VDL_EVENT_CB pfnEventCallback_g;

void vcore_set_event_callback(PFN_VDL_EVENT_CB cb) { pfnEventCallback_g = cb; }
static PFN_REQ_HDLR pfnSwitchToT38_g = VCORE_SwitchToT38;

namespace {

bool is_voice_fc(u16 fc) { return fc == 0x9402 || fc == 0x9403; }

// Writes fields of an event record one after the other at their natural
// alignment, never past the record.
struct RecWriter {
    // Must point to VDL_EVENT_DATA_SIZE writable bytes; put() checks offsets against that size
    // only.
    u8 *p;
    u32 off = 0;
    template <typename T> void put(T v)
    {
        // Rounds up to a multiple of the field's size: after one u8 at offset 0, a u32 goes to (1
        // + 3) & ~3 = 4. The order of the put() calls therefore fixes the record layout that
        // callbacks read.
        off = (off + sizeof(T) - 1) & ~(u32)(sizeof(T) - 1);
        // A field that does not fit is left out without any report.
        if (off + sizeof(T) > VDL_EVENT_DATA_SIZE) return;
        std::memcpy(p + off, &v, sizeof(T));
        off += sizeof(T);
    }
};

// The nearest registration wins: channel, then device, then library-wide. The result may be null,
// so callers test it.
PFN_VDL_EVENT_CB pick_callback(SChnl *ch)
{
    if (ch->pfnEventCallback) return ch->pfnEventCallback;
    if (ch->pstDevice && ch->pstDevice->pfnEventCallback) return ch->pstDevice->pfnEventCallback;
    return pfnEventCallback_g;
}

} // namespace

// Bad type flags count as an error frame, while a message that is merely too short has already
// been counted as received when it is dropped.
void VCORE_GTLReadCallback(u32 devId, SGtlMsg *msg)
{
    VDL_TRACE(1, 1, "Enetred VCORE_GTLReadCallback DevId = %u pstMsg = 0x%x", devId, (u32)(uintptr_t)msg);
    if (!msg || !msg->pucFifo) {
        UT_ErrorLog(1, "Exit VCORE_GTLReadCallback pstMsg is NULL");
        return;
    }
    VCORE_DumpGTLMsg(msg, 0);
    if (!(msg->usTypeFlags & GTL_MSG_VALID)) {
        UT_ErrorLog(1, "Invalid Message from GTL -> msg_id = 0x%X", msg->usTypeFlags);
        VCORE_StatAdd(&vdl_stats().api_error_frames_received, 1);
        return;
    }
    VCORE_StatAdd(&vdl_stats().api_frames_received, 1);
    // Nothing below reads a command head that the message does not hold.
    if (msg->uiFifoLen < 6) {
        UT_ErrorLog(1, "Exit VCORE_GTLReadCallback pstMsg is NULL");
        return;
    }
    u8 cls = msp_class(msg), type = msp_type(msg);
    // The class is tested first, so a type 3 message of class 3 or 4 still goes to the request
    // engine and not to the event path.
    if (cls == 4 || cls == 3) VCORE_ProcessResponse(devId, msg);
    else if (type == 3 || type == 0x75) VCORE_ProcessEvent(devId, msg);
    else VCORE_ProcessResponse(devId, msg);
    VDL_TRACE(1, 1, "Exit VCORE_GTLReadCallback");
}

// Takes SeqSem itself, so a caller must have released it. It is released again before the request
// handler runs, because a handler that sends its next command takes it in VCORE_SendMSPReq.
void VCORE_ProcessResponse(u32 devId, SGtlMsg *msg)
{
    if (!msg) return;
    VDL_TRACE(1, 1, "Entered VCORE_ProcessResposne on Device %u", devId);
    const bool own = !msg->pucFifo;   // time-out or terminator
    if (!own) {
        if (msg->uiFifoLen < 6) return;
        // Called ahead of the channel lookup and the index check, so it also sees messages that
        // are dropped further down.
        vp_gtlReadCB(devId, msg);
    }
    SChnl *ch = DMGR_GetChannel(devId, msg->usChnlId);
    // Channel number 0 that matches no channel is taken as meant for the supervisor channel, but
    // only in these device states.
    if (!ch && msg->usChnlId == 0) {
        SDevice *d = DMGR_GetDevice(devId);
        if (d && (d->ucDevState == 0 || d->ucDevState == 1 || d->ucDevState == 2 || d->ucDevState == 5))
            ch = &d->stSupvChnl;
    }
    if (!ch) {
        UT_ErrorLog(1, "Exit VCORE_ProcessResposne->Chnl not found Dev=%u,Ch=%u", devId, msg->usChnlId);
        return;
    }
    UT_SemWait(ch->SeqSem, -2);
    bool advance = true;
    if (VCORE_IsTimeoutMessage(msg)) {
        // VCORE_RespTimeoutHdlr has tested this flag too, but gave up SeqSem before calling here,
        // so an answer may have slipped in between.
        if (!ch->ucTimerArmed) {   // its answer has been taken meanwhile
            UT_SemPost(ch->SeqSem);
            return;
        }
        ch->ucTimerArmed = 0;
        UT_StopTimer(ch->pstRespTimer);
    } else if (own) {
        // terminator: no index check
    } else {
        u8 type = msp_type(msg);
        // These types neither stop the timer nor use up the index, since the answer to the command
        // is still owed. They do reach the front request's handler below.
        if (type == 3 || type == 5) {
            advance = false;
        } else {
            u16 fc = msp_fc(msg);
            // Done before the index check, so an acknowledgement that is then dropped as a
            // retransmission is still reported.
            if (type == 2 && is_voice_fc(fc)) mm_fcdHandleAck(ch->uiConnId);
            u8 idx = msp_idx(msg);
            // With the index at 5, the answer numbered 5 is taken and moves it to 6; a second copy
            // numbered 5 no longer matches and is dropped.
            if (idx != 0 && idx != ch->ucSeqIdx) {
                UT_SemPost(ch->SeqSem);
                VDL_TRACE(1, 2, "Exit VCORE_ProcessResposne Retransmitted response %d %d for Chnl %d", ch->ucSeqIdx,
                          idx, ch->usMSPChnlId);
                return;
            }
            // An answer numbered 0 carries no index of ours: it is taken only
            // for the command the channel waits for, so that answers to
            // commands written past the engine cannot end its requests.
            u8 cls = msp_class(msg);
            if (idx == 0 && cls != 4 && (!ch->ucTimerArmed || fc != ch->usLastFc || cls != ch->ucLastClass)) {
                UT_SemPost(ch->SeqSem);
                VDL_TRACE(1, 2, "Exit VCORE_ProcessResposne unnumbered response 0x%04X for Chnl %d", fc,
                          ch->usMSPChnlId);
                return;
            }
            // The flag is cleared under SeqSem along with the stop, so a time-out callback already
            // waiting for SeqSem finds it 0 and gives up.
            UT_StopTimer(ch->pstRespTimer);
            ch->ucTimerArmed = 0;
        }
    }
    if (advance) {
        // Time-outs and terminators advance the index as well, so a late answer to the abandoned
        // command no longer matches. After 255 the u8 wraps to 0 and is set to 1, because 0 marks
        // an unnumbered answer.
        ch->ucSeqIdx++;
        if (ch->ucSeqIdx == 0) ch->ucSeqIdx = 1;
    }
    UT_SemPost(ch->SeqSem);

    // Waits for a launch step still running on another thread. The result is false if this thread
    // already holds the lock, and the unlock below then leaves it to the outer holder.
    bool taken = vcore_hdlr_lock(ch);
    SVdlReq *front = ch->pstReqList ? (SVdlReq *)UT_GetFrontNode(ch->pstReqList) : nullptr;
    // Only the front request can be waiting for an answer, and only once it was launched.
    // Time-outs take this path too: a handler that passes the message to VCORE_CheckStatus gets
    // VDL_ERR_TIMEOUT.
    if (!front || !front->bLaunched) VDL_TRACE(1, 2, "VCORE_ProcessResposne: Request not found for Chnl %d", ch->usMSPChnlId);
    else front->pfnReqHdlr(ch, msg);
    // The handler may have closed the channel, which drops this thread's hold; the unlock then
    // finds nothing held and does not touch the record. Do not use ch after the handler has run.
    vcore_hdlr_unlock(ch, taken);
    VDL_TRACE(1, 1, "Exit VCORE_ProcessResposne -> Processing Done");
}

namespace {

// An event as it came: the channel it is for and its function code and
// first parameter word.
struct EventIn {
    u32 devId;
    SGtlMsg *msg;
    // VCORE_ProcessEvent returns early when this is null, so the helpers below use it unchecked.
    SChnl *ch;
    u16 fc;
    u16 w8;
    bool devEvent;   // a device event, for the supervisor channel
    // The offset counts bytes from the start of the FIFO, where the parameters begin at 8.
    u16 w(u32 off) const { return msp_word(msg, off); }
};

// The channel of an event: a device event (function code 0) names its
// channel in its parameters, 0xFFFE for the device itself.
SChnl *event_channel(u32 devId, SGtlMsg *msg, u16 fc, bool *devEvent)
{
    *devEvent = false;
    if (fc != 0) return DMGR_GetChannel(devId, msg->usChnlId);
    const u16 id = msp_word(msg, 12);
    if (id != 0xFFFE) return DMGR_GetChannel(devId, id);
    SDevice *d = DMGR_GetDevice(devId);
    *devEvent = true;
    return d ? &d->stSupvChnl : nullptr;
}

// Returns the mask bit that is both enabled and matched: mask 0x11 with w8 0x22 gives 0x10, while
// mask 0x01 with the same word gives 0.
u16 local_fax_reason(u16 mask, u16 w8)
{
    if (w8 == 0x20 && (mask & 0x01)) {
        VDL_TRACE(1, 2, " VCORE_ProcessEvent: Got eLOCAL_CNG Flags event");
        return 0x01;
    }
    if (w8 == 0x22 && (mask & 0x10)) {
        VDL_TRACE(1, 2, " VCORE_ProcessEvent: Got eLOCAL_V21 Flags event");
        return 0x10;
    }
    if (w8 == 0x10 && (mask & 0x04)) {
        VDL_TRACE(1, 2, " VCORE_ProcessEvent: Got eLOCAL_ANS EVENT");
        return 0x04;
    }
    return 0;
}

// Only the first remote kind the mask names is looked for.
u16 remote_fax_reason(u16 mask, u16 w8)
{
    // With mask 0x0A and w8 0x2003 this branch returns 0, although bit 0x08 is set and its word
    // matches.
    if (mask & 0x02) {
        if (w8 != 0x2403) return 0;
        VDL_TRACE(1, 2, " VCORE_ProcessEvent: GOT eREM_CNG event");
        return 0x02;
    }
    if (mask & 0x08) {
        if (w8 != 0x2003) return 0;
        VDL_TRACE(1, 2, " VCORE_ProcessEvent: GOT eREM_ANS event");
        return 0x08;
    }
    if ((mask & 0x20) && w8 == 5) {
        VDL_TRACE(1, 2, " VCORE_ProcessEvent:GOT eREM_UDPTL event");
        return 0x08;
    }
    return 0;
}

// The reason to switch a voice-over-IP channel to fax, 0 for none.
u16 auto_t38_reason(const EventIn &e)
{
    // pvChnlParams is untyped, so the channel type must be checked before the cast to SVoipParams
    // below.
    if (e.ch->usChnlType != 2 || !e.ch->pvChnlParams || !pfnSwitchToT38_g) return 0;
    const SVoipParams *vp = (const SVoipParams *)e.ch->pvChnlParams;
    if (!vp->ucAutoT38) return 0;
    const u16 mask = vp->usAutoT38Mask;
    if (e.fc == 0x800D && mask) return local_fax_reason(mask, e.w8);
    if (e.fc == 0x805C) return remote_fax_reason(mask, e.w8);
    return 0;
}

// An event the library does not name: its header bytes and up to 128 words.
u32 put_raw(RecWriter &r, const EventIn &e)
{
    const SGtlMsg *msg = e.msg;
    const bool supv = e.ch->usMSPChnlId == 0xFFFF;
    r.put<u8>(supv ? 1 : 0);
    // The leading byte tells the reader whether this is a device id or a connection id.
    r.put<u32>(supv ? e.devId : e.ch->uiConnId);
    r.put<u8>(msg->pucFifo[1]);
    r.put<u8>(msg->pucFifo[3]);
    r.put<u8>(msg->pucFifo[2]);
    r.put<u16>(e.fc);
    u32 n = msg->uiFifoLen > 6 ? (msg->uiFifoLen - 6) / 2 : 0;
    // The count is written before the cut to 128: a FIFO of 300 bytes records (300 - 6) / 2 = 147
    // but copies 128 words.
    r.put<u16>((u16)n);
    if (n > 128) n = 128;
    for (u32 i = 0; i < n; i++) r.put<u16>(msp_get16(msg->pucFifo + 6 + 2 * i));
    return eVDL_EVT_RAW;
}

// A level event of function code 0x8017, 0 for another level.
u32 fc8017_code(u16 w8)
{
    if (w8 == 0x40 || w8 == 0x44 || w8 == 0x45) return eVDL_EVT_FC8017_LOW;
    if (w8 == 0x46 || w8 == 0x47 || w8 == 0x48) return eVDL_EVT_FC8017_HIGH;
    return 0;
}

// Echoes a sequenced event's answer to the request engine.
void answer_sequenced(const EventIn &e)
{
    SChnl *ch = e.ch;
    UT_SemWait(ch->SeqSem, -2);
    // Stamps the channel's current index into the message so that it passes the index check in
    // VCORE_ProcessResponse. The index sits in byte 1 or byte 0 depending on the FIFO flag, as in
    // VCORE_SendMSPReq. SeqSem must be released before the call, which takes it again.
    e.msg->pucFifo[(e.msg->usTypeFlags & GTL_MSG_FIFO) ? 1 : 0] = ch->ucSeqIdx;
    UT_SemPost(ch->SeqSem);
    VCORE_ProcessResponse(e.devId, e.msg);
}

// The event record of a known event; its code.
u32 put_event(RecWriter &r, const EventIn &e)
{
    const u32 conn = e.ch->uiConnId;
    const u16 w8 = e.w8;
    const SGtlMsg *msg = e.msg;
    switch (e.fc) {
    case 0x9305:
        r.put<u32>(e.devId);
        // Low word first: words 1 and 2 give 1 + 2 * 65536 = 131073.
        r.put<u32>(w8 + e.w(10) * 65536u);
        return eVDL_EVT_FC9305;
    case 0x800D:
        r.put<u32>(conn);
        r.put<u16>(w8);
        r.put<u16>(e.w(14));
        r.put<u32>(e.w(10) + e.w(12) * 65536u);
        return eVDL_EVT_TONE_DETECT;
    case 0x8010:
        r.put<u32>(conn);
        r.put<u16>(w8);
        return eVDL_EVT_FC8010;
    case 0x800F:
        r.put<u32>(conn);
        r.put<u32>(w8);
        return eVDL_EVT_FC800F;
    case 0x800E:
    case 0x8027:
        r.put<u32>(conn);
        r.put<u32>(w8 + e.w(10) * 65536u);
        return e.fc == 0x800E ? eVDL_EVT_FC800E : eVDL_EVT_FC8027;
    case 0x801F:
        r.put<u32>(conn);
        return eVDL_EVT_FC801F;
    case 0x8020:
        r.put<u32>(conn);
        // Here the high word comes first, unlike the other events: words 1 and 2 give 2 + 1 *
        // 65536 = 65538. The pair at 16 and 18 is ordered the same way.
        r.put<u32>(e.w(10) + w8 * 65536u);
        r.put<u16>(e.w(12));
        r.put<u32>(e.w(18) + e.w(16) * 65536u);
        r.put<u16>(e.w(14));
        return eVDL_EVT_FC8020;
    case 0x803D:
        // The front request's handler runs inside this call, before the event callback is told.
        answer_sequenced(e);
        r.put<u32>(conn);
        r.put<u16>(w8);
        return eVDL_EVT_FC803D;
    case 0x80AD:
        VDL_TRACE(1, 2, "Caller Id Detection Event (CNDRXMSG)");
        r.put<u32>(conn);
        r.put<u16>(w8);
        r.put<u8>(msg->uiFifoLen > 11 ? msg->pucFifo[11] : 0);
        // This is a pointer into the message, not a copy, so a callback that wants the data later
        // must copy it.
        r.put<const u8 *>(msg->uiFifoLen > 10 ? msg->pucFifo + 10 : nullptr);
        return eVDL_EVT_CID_DETECT;
    case 0x805C:
        VDL_TRACE(1, 2, "Remote Detection Event (REMDET)");
        r.put<u32>(conn);
        // Splits the word into its bytes: 0x2403 becomes 0x24 and 0x03.
        r.put<u8>((u8)(w8 >> 8));
        r.put<u8>((u8)w8);
        r.put<u16>(e.w(10));
        return eVDL_EVT_REMOTE_DETECT;
    case 0:
        r.put<u8>(e.devEvent ? 1 : 0);
        r.put<u32>(e.devEvent ? e.devId : e.w(12));
        r.put<u16>(w8);
        r.put<u8>(msg->uiFifoLen > 10 ? msg->pucFifo[10] : 0);
        r.put<u16>(e.w(14));
        r.put<u32>(e.w(24) + e.w(26) * 65536u);
        return eVDL_EVT_DEVICE_MSG;
    case 0x8017:
        if (const u32 code = fc8017_code(w8)) {
            r.put<u32>(conn);
            r.put<u16>(w8);
            return code;
        }
        return put_raw(r, e);
    default:
        return put_raw(r, e);
    }
}

} // namespace

void VCORE_ProcessEvent(u32 devId, SGtlMsg *msg)
{
    VDL_TRACE(1, 1, "VCORE_ProcessEvent Entry Dev = %u", devId);
    EventIn e{devId, msg, nullptr, msp_fc(msg), 0, false};
    e.ch = event_channel(devId, msg, e.fc, &e.devEvent);
    if (!e.ch) return;
    e.w8 = msp_word(msg, 8);

    // A switchover consumes the event: neither the hook nor the event callback sees it, and the
    // user hears of the outcome through VCORE_NotifyT38Switchover.
    if (const u16 reason = auto_t38_reason(e)) {
        VCORE_SendProcessFaxEvent(e.ch, reason);
        return;
    }

    // Hooks first: they need no event record.
    if (vcore_app_hook(e.ch, e.fc, e.w8, msg)) return;

    // Zeroed, so fields that the event does not fill read as 0.
    u8 *rec = (u8 *)calloc(1, VDL_EVENT_DATA_SIZE);
    if (!rec) {
        UT_ErrorLog(1, "VCORE_ProcessEvent: Allocation of pvData Failed");
        return;
    }
    RecWriter r{rec};
    // Runs even when no callback is registered, because event 0x803D must still be answered to the
    // request engine.
    const u32 code = put_event(r, e);
    PFN_VDL_EVENT_CB cb = pick_callback(e.ch);
    if (cb) {
        VDL_TRACE(1, 1, "VCORE_ProcessEvent Calling event CB Code = %u", code);
        // The record is freed right after the callback returns, so the callback must not keep the
        // pointer.
        cb(code, rec);
    }
    free(rec);
    VDL_TRACE(1, 1, "VCORE_ProcessEvent Exit");
}

void VCORE_SendProcessFaxEvent(SChnl *ch, u16 reason)
{
    SVdlReq *r = VCORE_AllocReq();
    if (!r) {
        UT_ErrorLog(1, "No memory avilable");
        return;
    }
    // A completion callback makes the request asynchronous. Without one VCORE_ProcessRequest would
    // block this receiving thread until the request ends.
    r->pfnReqCompletion = VCORE_NotifyT38Switchover;
    // The reason travels as the request id and comes back as reqId in VCORE_NotifyT38Switchover,
    // which puts it in the record.
    r->uiReqId = reason;
    r->pfnReqHdlr = pfnSwitchToT38_g;
    r->uiId = ch->uiConnId;
    r->ucCmdLevel = 0;
    VCORE_ProcessRequest(ch, r);
}

void VCORE_NotifyT38Switchover(u32 id, u8, i32 status, void *, u32, u32 reqId)
{
    VDL_TRACE(1, 1, "VCORE_NotifyT38Switchover Entry Conn = %u", id);
    // Looked up again by id, since the channel may have been closed while the request was pending.
    SChnl *ch = DMGR_GetConnection(id);
    if (!ch) {
        UT_ErrorLog(1, "Errors while notifying swithover to user");
        return;
    }
    PFN_VDL_EVENT_CB cb = pick_callback(ch);
    if (cb) {
        // Lives on the stack and is valid only during the callback. The fields land at offsets 0,
        // 4 and 8.
        u8 rec[VDL_EVENT_DATA_SIZE] = {};
        RecWriter w{rec};
        w.put<u32>(id);
        w.put<i32>(status);
        w.put<u8>((u8)reqId);
        VDL_TRACE(1, 1, "VCORE_NotifyT38Switchover Calling event CB Code = %u", (u32)eVDL_EVT_T38_SWITCHOVER);
        cb(eVDL_EVT_T38_SWITCHOVER, rec);
    }
    VDL_TRACE(1, 1, "VCORE_NotifyT38Switchover Exit");
}

// Appends one part of a frame to fr and returns -1 while more parts are due, 0 otherwise, or
// VDL_ERR_NOMEM. The buffer stays with fr, and nothing here sets uiAssembled back to 0.
i32 VCORE_HandleFrame(const SGtlMsg *msg, SFrame *fr)
{
    VDL_TRACE(1, 1, "VCORE_HandleFrame: Entry");
    const u16 want = msp_word(msg, 18);
    const u8 len = msg->pucFifo && msg->uiFifoLen > 0 ? msg->pucFifo[0] : 0;
    VDL_TRACE(1, 1, "fifo size = %d Frame len = %d frame bufflen = %d pstMsg->fifo[0] = %d", msg->uiFifoLen,
              fr->uiAssembled, want, len);
    if (!fr->pucBuf) {
        // Sized once, from the message that finds no buffer: a length word of 160 gives 168 bytes.
        // Later messages reuse the buffer whatever their own length word says.
        fr->uiBufLen = (u32)want + 8;
        fr->pucBuf = (u8 *)malloc(fr->uiBufLen);
        if (!fr->pucBuf) {
            UT_ErrorLog(1, "VCORE_HandleFrame: No Memeory available");
            return VDL_ERR_NOMEM;
        }
    }
    // The first part has a 12-byte head and the following ones 8 bytes, so a length of 108 yields
    // 96 or 100 bytes of data.
    const u32 from = fr->ucNewFrame ? 12 : 8;
    // The part's length comes from the DSP: it must lie in the message and
    // fit the buffer, or nothing is appended.
    if (len > from && len <= msg->uiFifoLen) {
        u32 n = len - from;
        if (fr->uiAssembled + n <= fr->uiBufLen) {
            std::memcpy(fr->pucBuf + fr->uiAssembled, msg->pucFifo + from, n);
            fr->uiAssembled += n;
        }
    }
    i32 r = 0;
    const u16 fc = msg->uiFifoLen >= 6 ? msp_fc(msg) : 0;
    if (fc == 0x9402) {
        // 0x9402 means that another part follows, which then has the short head; 0x9403 closes the
        // frame and makes the next part a first one.
        fr->ucNewFrame = 0;
        r = -1;
    } else if (fc == 0x9403) {
        fr->ucNewFrame = 1;
    }
    VDL_TRACE(1, 1, "VCORE_HandleFrame: Exit");
    return r;
}

void VCORE_ProcessAifHeader(u32 *hdr)
{
    // hdr must hold at least 17 words, 68 bytes.
    for (int i = 0; i < 17; i++) UT_BtoLl(&hdr[i]);
}
