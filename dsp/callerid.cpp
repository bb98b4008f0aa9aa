// Caller-id generation on a connection's channel and the caller-id
// detector's switch, with the country's parameter blocks.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/mspcmds/periph_cmds.h"

namespace {

// The generator block follows the tone table, and the detector block follows the generator's slot.
// ALERT_FLAG indexes the copied generator block; a message fills at most bytes 3 to 257, so text
// cannot overwrite byte 298.
enum { CID_GEN_AT = NUM_TONES * TONE_ENTRY_SIZE, CID_DET_AT = CID_GEN_AT + CID_GEN_SLOT, ALERT_FLAG = 298,
       ALERT_TONE_ID = 25 };

// The channel's connection, up; logs with the call's texts.
SChnl *up_connection(u32 connId, const char *name, i32 *err, bool logMissing)
{
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        if (logMissing) UT_ErrorLog(0, "%s: Invalid connection id\r\n", name);
        *err = VDL_ERR_INVALID_CONNID;
        return nullptr;
    }
    if (!VDL_DeviceIsUp(ch->pstDevice)) {
        UT_ErrorLog(0, "%s: Device is not up\r\n", name);
        *err = VDL_ERR_DEVICE_NOT_UP;
        return nullptr;
    }
    return ch;
}

SVdlReq *new_req(u32 connId, PFN_REQ_HDLR h)
{
    return VCORE_NewReq(connId, 0, h);
}

// A request that carries a block of the country's defaults: null, with the
// error in *err, when the country is unknown or memory runs out.
SVdlReq *country_req(u32 connId, PFN_REQ_HDLR h, u8 country, size_t size, const u8 **rec, void **block,
                     i32 *err)
{
    *err = VDL_ERR_NOMEM;
    // The error is preset to out of memory, so both allocation failures return without setting it;
    // only an unknown country replaces it.
    SVdlReq *req = new_req(connId, h);
    if (!req) return nullptr;
    *rec = DMGR_GetCountryDefaults(country);
    if (!*rec) {
        UT_ErrorLog(0, "Invalid Country Code \r\n");
        // The request has not been submitted yet, so it is still this function's to free on both
        // failure paths below.
        free(req);
        *err = VDL_ERR_INVALID_PARAM;
        return nullptr;
    }
    *block = calloc(1, size);
    if (!*block) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        free(req);
        return nullptr;
    }
    return req;
}

struct Entry {
    SVdlReq *req = nullptr;
    // Set only once a request has been taken, so req is non-null whenever this is true.
    bool ok = false;
};

// Shared start of the three handlers. Both failures come back with ok false, and entry_error then
// tells them apart by whether the channel is null.
Entry enter(SChnl *ch, const char *name, const char *entered)
{
    Entry e;
    VDL_TRACE(1, 1, "%s", entered);
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to %s\n", name);
        return e;
    }
    e.req = VCORE_TakeFrontRequest(ch, name);
    if (!e.req) return e;
    VDL_TRACE(1, 1, "%s: Conn %u Req state = %d\n", name, ch->uiConnId, e.req->usReqState);
    e.ok = true;
    return e;
}

i32 entry_error(SChnl *ch) { return ch ? VDL_ERR_INVALID_STATE : VDL_ERR_INVALID_PARAM; }

} // namespace

i32 VDL_StartCallerId(u32 connId, const char *text, u8 kind, u8 country, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_StartCallerId");
    VDL_TRACE(0, 1, "Entered VDL_StartCallerId\r\n");
    i32 err = 0;
    // With logMissing false, an unknown connection returns its error without a log line, unlike in
    // the stop and detection calls.
    SChnl *ch = up_connection(connId, "VDL_StartCallerId", &err, false);
    if (!ch) return err;
    if (!text) {
        UT_ErrorLog(0, "Invalid Caller Id Message String \r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    const u8 *rec;
    void *block;
    SVdlReq *req = country_req(connId, VCORE_StartCallerId, country, sizeof(SCidGenBlock), &rec, &block, &err);
    if (!req) return err;
    SCidGenBlock *b = (SCidGenBlock *)block;
    // The country's defaults go in first, because the kind, length and text written below must
    // replace parts of them.
    std::memcpy(b->aucData, rec + CID_GEN_AT, CID_GEN_BYTES);
    // Only a country whose flag byte is set gets an alert tone; otherwise pucAlertTone stays null
    // from calloc. The pointer leads into the same block, so the tone lives as long as the block,
    // and a byte copy of the block would still point at the old one.
    if (b->aucData[ALERT_FLAG]) {
        std::memcpy(b->aucTone, rec + (u32)ALERT_TONE_ID * TONE_ENTRY_SIZE, TONE_ENTRY_SIZE);
        b->pucAlertTone = b->aucTone;
    }
    // The length byte keeps the low 8 bits of the text's length, and the
    // message area holds 255 bytes.
    const u8 len = (u8)std::strlen(text);
    // Byte 0 is the kind, byte 1 keeps the country's value, byte 2 is the length and the text
    // starts at byte 3 without its terminator. For "ABC", byte 2 is 3 and the text fills bytes 3
    // to 5.
    b->aucData[0] = kind;
    b->aucData[2] = len;
    std::memcpy(b->aucData + 3, text, len);
    req->pvUserData = b;
    i32 r = periph_submit(ch, req, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_StartCallerId Status = %d\r\n", r);
    return r;
}

i32 VDL_StopCallerId(u32 connId, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_StopCallerId");
    VDL_TRACE(0, 1, "Entered VDL_StopCallerId\r\n");
    i32 err = 0;
    SChnl *ch = up_connection(connId, "VDL_StopCallerId", &err, true);
    if (!ch) return err;
    SVdlReq *req = new_req(connId, VCORE_StopCallerId);
    if (!req) return VDL_ERR_NOMEM;
    i32 r = periph_submit(ch, req, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_StopCallerId Status = %d\r\n", r);
    return r;
}

i32 VDL_EnableCIDDetection(u32 connId, u8 country, u8 mode, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_EnableCIDDetection");
    VDL_TRACE(0, 1, "Entered VDL_EnableCIDDetection\r\n");
    i32 err = 0;
    SChnl *ch = up_connection(connId, "VDL_EnableCIDDetection", &err, true);
    if (!ch) return err;
    // Detection needs the device's SPU state to be exactly 1; this is checked before anything is
    // allocated.
    if (ch->pstDevice->ucSpuState != 1) {
        UT_ErrorLog(0, "VDL_EnableCIDDetection: SPU Feature not Enabled\r\n");
        return VDL_ERR_SPU_FEATURE_OFF;
    }
    const u8 *rec;
    void *block;
    SVdlReq *req = country_req(connId, VCORE_EnableCIDDetection, country, CID_DET_BYTES, &rec, &block, &err);
    if (!req) return err;
    u8 *det = (u8 *)block;
    std::memcpy(det, rec + CID_DET_AT, CID_DET_BYTES);
    // The block's last byte carries the mode to the handler in place of the country's value. Modes
    // 0 and 1 pass unchanged, and 2 to 255 become 2.
    det[CID_DET_BYTES - 1] = mode > 1 ? 2 : mode;
    req->pvUserData = det;
    i32 r = periph_submit(ch, req, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_EnableCIDDetection Status = %d\r\n", r);
    return r;
}

// Runs once per step: state 1 sends the set-up, state 2 checks its answer and starts generation,
// state 3 checks that answer, and state 4 waits for the end of generation. A failed step finishes
// the request at once.
i32 VCORE_StartCallerId(SChnl *ch, SGtlMsg *msg)
{
    static const char name[] = "VCORE_StartCallerId";
    Entry e = enter(ch, name, "Entered VCORE_StartCallerId\n");
    if (!e.ok) return entry_error(ch);
    SVdlReq *req = e.req;
    const SCidGenBlock *b = (const SCidGenBlock *)req->pvUserData;
    i32 st = 0;
    switch (req->usReqState) {
    case 1:
        // The block is tested only here; the later states rely on it, since a request without one
        // ends in state 1.
        if (!b) return periph_finish_signal(ch, req, VDL_ERR_INVALID_PARAM, name);
        st = VCORE_CNDSetp(ch, b);
        break;
    case 2:
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x803A);
        if (st == 0) st = VCORE_CNDOnOffGen(ch, b);
        break;
    case 3:
        // The expected answer depends on the kind byte: 0x8039 for a non-zero kind, 0x803B for
        // zero. Success leaves the request open for state 4.
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, b->aucData[0] ? 0x8039 : 0x803B);
        // Then the DSP's end-of-generation indication.
        break;
    case 4:
        // The request finishes here whatever the status, which becomes its result. This check
        // passes 3 where the command answers pass 2.
        return periph_finish_signal(ch, req, VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 3, 0x803D), name);
    default:
        return 0;
    }
    if (st != 0) return periph_finish_signal(ch, req, st, name);
    VDL_TRACE(1, 1, "Exiting %s: Status = %d\n", name, 0);
    return 0;
}

i32 VCORE_StopCallerId(SChnl *ch, SGtlMsg *msg)
{
    static const char name[] = "VCORE_StopCallerId";
    Entry e = enter(ch, name, "Entered VCORE_StopCallerId\n");
    if (!e.ok) return entry_error(ch);
    SVdlReq *req = e.req;
    if (req->usReqState == 1) {
        i32 st = VCORE_CNDStop(ch);
        // A zero status means the command went out, so the request stays open until state 2 checks
        // the answer.
        return st ? periph_finish_signal(ch, req, st, name) : 0;
    }
    if (req->usReqState == 2)
        return periph_finish_signal(ch, req, VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x803C), name);
    return 0;
}

i32 VCORE_EnableCIDDetection(SChnl *ch, SGtlMsg *msg)
{
    static const char name[] = "VCORE_EnableCIDDetection";
    Entry e = enter(ch, name, "Entered VCORE_EnableCIDDection\n");
    if (!e.ok) return entry_error(ch);
    SVdlReq *req = e.req;
    u8 *det = (u8 *)req->pvUserData;
    if (!det) return periph_finish_signal(ch, req, VDL_ERR_INVALID_PARAM, name);
    // A reference into the request's block, so the clamp below is still in force when later steps
    // read the mode again.
    u8 &mode = det[CID_DET_BYTES - 1];
    if (req->usReqState == 1 && mode > 2) mode = 2;
    const u16 me = ch->usMSPChnlId;
    i32 st = 0;
    // Modes 0 and 1 switch the detector off or on and then send its parameters, in three states.
    // Mode 2 switches it off, then on, then sends the parameters, which takes one state more, so
    // the same state number means different things in the two branches.
    if (mode != 2) {
        switch (req->usReqState) {
        case 1: st = VCORE_CNDDETCtrlSend(ch, mode == 1); break;
        case 2:
            st = VCORE_CheckStatus(msg, me, 2, 2, 0x80B1);
            if (st == 0) st = VCORE_CIDDetectionSetp(ch, det);
            break;
        case 3: return periph_finish_signal(ch, req, VCORE_CheckStatus(msg, me, 2, 2, 0x80AE), name);
        default: return 0;
        }
    } else {
        switch (req->usReqState) {
        case 1: st = VCORE_CNDDETCtrlSend(ch, 0); break;
        case 2:
            st = VCORE_CheckStatus(msg, me, 2, 2, 0x80B1);
            if (st == 0) st = VCORE_CNDDETCtrlSend(ch, 1);
            break;
        case 3:
            st = VCORE_CheckStatus(msg, me, 2, 2, 0x80B1);
            if (st == 0) st = VCORE_CIDDetectionSetp(ch, det);
            break;
        case 4: return periph_finish_signal(ch, req, VCORE_CheckStatus(msg, me, 2, 2, 0x80AE), name);
        default: return 0;
        }
    }
    return st ? periph_finish_signal(ch, req, st, name) : 0;
}
