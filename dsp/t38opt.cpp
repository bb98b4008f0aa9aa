// Fax options of a connection: a FoIP connection gets the fax options and
// level that differ from its own; a VoIP connection keeps them, with the
// automatic switch policy, for a later switch to T.38.
#include <cstring>

#include "dsp/conn_settings_priv.h"
#include "dsp/mspcmds/mspcmds.h"

using namespace connset;

// A request with a private copy of the caller's options is queued by VDL_ConfigureT38Options and
// worked off by VCORE_SetT38Options, which runs again with each DSP answer. usReqState carries the
// progress: state 1 stores the options and may send them, state 2 takes that answer and may send
// the level, state 3 takes the last answer. A VoIP connection ends in state 1. The sizes must
// match because the handler copies and compares with the record's sizeof on both sides.
static_assert(sizeof(SVoipParams::aucFaxOpt) == sizeof(SVdlT38Options::aucFaxOpt) &&
                  sizeof(SFoipParams::aucFaxOpt) == sizeof(SVdlT38Options::aucFaxOpt),
              "fax option fields of the records and of the option record");

i32 VDL_ConfigureT38Options(u32 connId, const SVdlT38Options *opt, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_ConfigureT38Options");
    VDL_TRACE(0, 1, "Entered VDL_ConfigureT38Options\r\n");
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "VDL_ConfigureT38Options: Invalid connection id\r\n");
        return VDL_ERR_INVALID_CONNID;
    }
    if (!opt) {
        UT_ErrorLog(0, "Invalid parameter\r\n");
        return VDL_ERR_NULL_POINTER;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_ConfigureT38Options: Device is not up\r\n");
    SVdlT38Options *copy = (SVdlT38Options *)malloc(sizeof(SVdlT38Options));
    if (copy) *copy = *opt;
    SVdlReq *req = new_req(connId, 0, VCORE_SetT38Options, copy);
    if (!req) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    const i32 r = VCORE_SubmitRequest(ch, req, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_ConfigureT38Options, Status = %u\r\n", (u32)r);
    return r;
}

i32 VCORE_SetT38Options(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "Exiting..Invalid Chnl Pointer passed\n");
        return VDL_ERR_INVALID_PARAM;
    }
    // The empty-queue line is the one the field has always logged here.
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_StopPlaying");
    if (!req) return VDL_ERR_INVALID_STATE;
    const SVdlT38Options *opt = (const SVdlT38Options *)req->pvUserData;
    // Every exit that completes the request goes through here; a plain return 0 below means that
    // an answer is still awaited.
    auto done = [&](i32 st) {
        VDL_TRACE(1, 2, "VCORE_SetT38Options: Completing Req (State = %d) Status = %d Conn %d\n", req->usReqState, st,
                  (int)ch->uiConnId);
        const i32 r = finish(ch, req, st);
        VDL_TRACE(1, 2, "VCORE_SetT38Options: Exiting with status %d\n", r);
        return r;
    };
    // With ucKeepCurrent set, options and level stay as they are, but a VoIP record still takes
    // the automatic switch fields.
    const bool apply = opt && opt->ucKeepCurrent == 0;
    // Only state 1 loops, when it had nothing to send; the other paths return.
    for (;;) {
        switch (req->usReqState) {
        case 1: {
            if (!opt) return done(VDL_ERR_INVALID_PARAM);
            if (SVoipParams *vp = voip(ch)) {
                // Nothing goes to the DSP: the options wait for a switch.
                if (apply) {
                    std::memcpy(vp->aucFaxOpt, opt->aucFaxOpt, sizeof vp->aucFaxOpt);
                    vp->ucFaxLvl = opt->ucFaxLvl;
                }
                vp->ucAutoT38 = opt->ucAutoT38;
                vp->usAutoT38Mask = opt->usAutoT38Mask;
                return done(0);
            }
            SFoipParams *fp = foip(ch);
            // A channel of another type has no record to keep them in.
            if (!fp) return done(VDL_ERR_UNSUPPORTED);
            // Equal options are not sent again. If only the level differs, state 1 passes straight
            // to state 2 and FAXLVL is the one command that goes out.
            if (apply && std::memcmp(fp->aucFaxOpt, opt->aucFaxOpt, sizeof fp->aucFaxOpt) != 0) {
                std::memcpy(fp->aucFaxOpt, opt->aucFaxOpt, sizeof fp->aucFaxOpt);
                const i32 r = VCORE_SetFaxOptions(ch, fp->aucFaxOpt, nullptr);
                if (r) {
                    UT_ErrorLog(1, "VCORE_SetT38Options: Unable to send FAX_OPT\n");
                    return done(r);
                }
                return 0;
            }
            req->usReqState++;
            // State 2 takes any non-null msg for the answer to the fax options, so the message
            // that came with state 1 must not reach it.
            msg = nullptr;   // no answer to check
            continue;
        }
        case 2: {
            if (msg) {
                const i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8003);
                if (st) return done(st);
            }
            SFoipParams *fp = foip(ch);
            // The order of the tests matters: apply is false for a null opt, so opt is read only
            // after that test. Options to be kept or an equal level complete the request with 0.
            if (!fp || !apply || fp->ucFaxLvl == opt->ucFaxLvl) return done(0);
            fp->ucFaxLvl = opt->ucFaxLvl;
            const i32 r = VCORE_SetFaxLvl(ch, fp->ucFaxLvl, nullptr);
            if (r) {
                UT_ErrorLog(1, "VCORE_SetT38Options: Unable to send FAXLVL\n");
                return done(r);
            }
            return 0;
        }
        case 3:
            return done(VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8026));
        default:
            return done(VDL_ERR_INVALID_PARAM);
        }
    }
}
