// Tone generation on a connection's channel, from the country's tone table.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/periph.h"

// VDL_StartTone and VDL_StopTone check their arguments and queue a request that carries a small
// heap block: a tone entry or a 16-bit value. The handlers VCORE_StartTone and VCORE_StopTone both
// run one_command, which sends the block in state 1 and checks the answer in state 2. They differ
// only in the send function and the code expected in the answer.
i32 VDL_StartTone(u32 connId, u8 dir, u8 toneId, u8 country, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_StartTone");
    VDL_TRACE(0, 1, "Entered VDL_StartTone\r\n");
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "VDL_StartTone: Invalid connection id\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_StartTone: Device is not up\r\n");
    // The id scales the offset into the country's table below, so it has to be checked before the
    // copy.
    if (toneId >= NUM_TONES) {
        UT_ErrorLog(0, "Invalid Tone ID %d\r\n", toneId);
        return VDL_ERR_INVALID_PARAM;
    }
    if (dir > 1) {
        UT_ErrorLog(0, "Invalid Direction \r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    const u8 *rec = DMGR_GetCountryDefaults(country);
    if (!rec) {
        UT_ErrorLog(0, "Invalid Country Code \r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    u8 *tone = (u8 *)malloc(TONE_ENTRY_SIZE);
    if (!tone) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    // Entries lie back to back, so tone 3 starts at 3 * TONE_ENTRY_SIZE. The direction goes into
    // byte 0 of the copy, which keeps the country's table unchanged.
    std::memcpy(tone, rec + (u32)toneId * TONE_ENTRY_SIZE, TONE_ENTRY_SIZE);
    tone[0] = dir;
    i32 r = periph_request(ch, connId, 0, VCORE_StartTone, tone, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_StartTone Status = %d\r\n", r);
    return r;
}

i32 VDL_StopTone(u32 connId, u16 value, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_StopTone");
    VDL_TRACE(0, 1, "Entered VDL_StopTone\r\n");
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "VDL_StopTone: Invalid connection id\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_StopTone: Device is not up\r\n");
    // The request carries a pointer, so the value needs a block that outlives this call.
    u16 *blk = (u16 *)malloc(sizeof(u16));
    if (!blk) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    *blk = value;
    i32 r = periph_request(ch, connId, 0, VCORE_StopTone, blk, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_StopTone Status = %d\r\n", r);
    return r;
}

namespace {

// One command and its answer: the shape of both tone handlers.
i32 one_command(SChnl *ch, SGtlMsg *msg, const char *name, u16 fc, i32 (*send)(SChnl *, const void *))
{
    VDL_TRACE(1, 1, "Entered %s", name);
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to %s\n", name);
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, name);
    if (!req) return VDL_ERR_INVALID_STATE;
    VDL_TRACE(1, 1, "%s: Conn %u Req state = %d\n", name, ch->uiConnId, req->usReqState);
    i32 st;
    if (req->usReqState == 1) {
        st = req->pvUserData ? send(ch, req->pvUserData) : VDL_ERR_INVALID_PARAM;
        // After a good send the request stays open for its answer; a failed send goes on to the
        // completion below.
        if (st == 0) {
            VDL_TRACE(1, 1, "Exiting %s: Status = %d\n", name, 0);
            return 0;
        }
    } else if (req->usReqState == 2) {
        st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, fc);
    } else {
        // In any other state the message is ignored and the request is not completed.
        return 0;
    }
    return periph_finish_signal(ch, req, st, name);
}

// These adapters give both commands one signature. The block's type must match what the VDL
// function queued: tone bytes here, a u16 for send_off.
i32 send_tone(SChnl *ch, const void *blk) { return VCORE_StartTonGen(ch, (const u8 *)blk); }
i32 send_off(SChnl *ch, const void *blk) { return VCORE_ToneOff(ch, *(const u16 *)blk); }

} // namespace

i32 VCORE_StartTone(SChnl *ch, SGtlMsg *msg) { return one_command(ch, msg, "VCORE_StartTone", 0x8009, send_tone); }

i32 VCORE_StopTone(SChnl *ch, SGtlMsg *msg) { return one_command(ch, msg, "VCORE_StopTone", 0x8014, send_off); }
