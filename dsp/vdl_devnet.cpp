// Device network settings (Ethernet header, device IP address) and the TDM
// bus parameters: requests on the supervisor channel, or on a connection
// for its own Ethernet header.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/mspcmds.h"
#include "dsp/vdl_priv.h"

namespace {

// Ends a request that has no answer data to hand back: both response fields are cleared, so the
// completion carries the status alone. The handlers return its result directly as their last step.
i32 finish(SChnl *ch, SVdlReq *req, i32 st)
{
    req->pvRespData = nullptr;
    req->uiRespDataLen = 0;
    return VCORE_FinishRequest(ch, req, st);
}

// Byte layout of the TDM parameter block: a head of 4 bytes, then up to four entries of 20. Entry
// 2, for example, starts at 4 + 2 * 20 = 44, and the full block is 84 bytes.
enum { TDM_HEAD = 4, TDM_ENTRY = 20, TDM_MAX = 4 };

} // namespace

// ------------------------------------------------------------ Ethernet
i32 VDL_SetEthMac(u32 id, u8 level, const u8 *src, const u8 *dst, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetEthMac");
    VDL_TRACE(0, 1, "Entered VDL_SetEthMac for Id(Dev or Chnl) = %u\r\n", id);
    if (!src || !dst) {
        UT_ErrorLog(0, "VDL_SetEthMac: Invalid Src Mac Addr or Dest Mac Addr\r\n");
        return VDL_ERR_NULL_POINTER;
    }
    SChnl *ch;
    // The level decides what id means: 1 takes it as a device id and uses that device's supervisor
    // channel, 0 takes it as a connection id and uses the connection's own channel.
    if (level == 1) {
        SDevice *d = DMGR_GetDevice(id);
        if (!d) {
            UT_ErrorLog(0, "Invalid device id\r\n");
            return VDL_ERR_INVALID_DEVID;
        }
        ch = &d->stSupvChnl;
    } else if (level == 0) {
        ch = DMGR_GetConnection(id);
        if (!ch) {
            UT_ErrorLog(0, "SetEth Invalid Conn id %u\r\n", id);
            return VDL_ERR_INVALID_CONNID;
        }
    } else {
        UT_ErrorLog(0, "VDL_PassThru: Invalid Cmd Level %u\r\n", level);
        return VDL_ERR_INVALID_PARAM;
    }
    VDL_TRACE(0, 1, "VDL_SetEthMac: Conn: %u\r\n", ch->uiConnId);
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_SetEthMac: Device is not up\r\n");
    // Both addresses travel in one 12-byte block, source in bytes 0 to 5 and destination in 6 to
    // 11; the handler splits them the same way.
    SVdlReq *req = VCORE_NewReqBlock(id, level, VCORE_SetEthMac, 12, "VDL_SetEthMac: No memory avilable\r\n");
    if (!req) return VDL_ERR_NOMEM;
    u8 *macs = (u8 *)req->pvUserData;
    std::memcpy(macs, src, 6);
    std::memcpy(macs + 6, dst, 6);
    i32 r = VCORE_SubmitRequest(ch, req, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SetEthMac Status = %d\r\n", r);
    return r;
}

// Each call takes the front request with its state raised by one, so a state handles the answer to
// what the state before it sent. Returning 0 leaves the request waiting for the next answer; a
// failed send or status check ends it through finish. The supervisor channel is done in state 3, a
// connection in state 3 or, when voice has to be switched back on, in state 4.
i32 VCORE_SetEthMac(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) return VDL_ERR_INVALID_PARAM;
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetEthMac");
    if (!req) return VDL_ERR_INVALID_STATE;
    const u8 *macs = (const u8 *)req->pvUserData;
    const bool supv = ch->usMSPChnlId == 0xFFFF;
    // Stays null for a connection of another type or without parameters. State 1 refuses those, so
    // the later states use vp without a check.
    SVoipParams *vp = !supv && ch->usChnlType == 2 ? (SVoipParams *)ch->pvChnlParams : nullptr;
    for (;;) {
        // The flag lives in the request because it must outlast several handler calls. It is read
        // again on each pass, since state 1 allocates it and may go on to state 2 within the same
        // call.
        u8 *reopen = (u8 *)req->pvHdlrData;
        switch (req->usReqState) {
        case 1:
            if (!macs) return finish(ch, req, VDL_ERR_INVALID_PARAM);
            reopen = (u8 *)calloc(1, 1);
            if (!reopen) return finish(ch, req, VDL_ERR_NOMEM);
            req->pvHdlrData = reopen;
            if (!supv) {
                if (!vp) return finish(ch, req, VDL_ERR_UNSUPPORTED);
                // Active voice is switched off before the header changes, and the flag makes state
                // 3 switch it on again. When uVoiceOperation is 0 or aucVceOpt[4] is 1, nothing is
                // sent here and the flag stays 0.
                if (vp->stVopena.uVoiceOperation != 0 && vp->aucVceOpt[4] != 1) {
                    vp->stVopena.uVoiceOperation = 0;
                    *reopen = 1;
                    i32 r = VCORE_VoipVopena(ch, &vp->stVopena, nullptr);
                    return r ? finish(ch, req, r) : 0;
                }
            }
            // Nothing was sent, so no answer will come to move the request on: the state is
            // advanced by hand and state 2 runs at once, without a message to check.
            req->usReqState++;
            msg = nullptr;
            continue;
        case 2: {
            if (!supv && *reopen) {
                i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8000);
                if (st) return finish(ch, req, st);
            }
            i32 r = VCORE_SendEthMacAddr(ch, macs, macs + 6);
            return r ? finish(ch, req, r) : 0;
        }
        case 3: {
            if (supv) {
                i32 st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x0100);
                // VCORE_SetDeviceIPAddr refuses to run until this is 1, so it is set only once the
                // device has confirmed the header.
                if (st == 0) ch->pstDevice->ucEthHdrSet = 1;
                return finish(ch, req, st);
            }
            i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9010);
            if (st) return finish(ch, req, st);
            if (*reopen && vp->stVopena.uVoiceOperation == 0) {
                vp->stVopena.uVoiceOperation = 1;
                i32 r = VCORE_VoipVopena(ch, &vp->stVopena, nullptr);
                return r ? finish(ch, req, r) : 0;
            }
            return finish(ch, req, 0);
        }
        case 4:
            return finish(ch, req, VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x8000));
        default:
            return finish(ch, req, VDL_ERR_INVALID_STATE);
        }
    }
}

// ------------------------------------------------------------ device IP
i32 VDL_SetDeviceIPAddr(u32 devId, const SVdlIpAddrInfo *info, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetDeviceIPAddr");
    VDL_TRACE(0, 1, "Entered VDL_SetDeviceIPAddr for DevId = %u\r\n", devId);
    if (!info) {
        UT_ErrorLog(0, "VDL_SetDeviceIPAddr: Invalid Pointer passed as Ip addr info\r\n");
        return VDL_ERR_NULL_POINTER;
    }
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) {
        UT_ErrorLog(0, "Invalid device id\r\n");
        return VDL_ERR_INVALID_DEVID;
    }
    VDL_CHECK_DEVICE_UP(d, VDL_ERR_DEVICE_NOT_UP, "VDL_SetDeviceIPAddr: Device is not up\r\n");
    // State 3 of the handler records a single address as 2 and a list of mode 1 as 1. Once either
    // is recorded, a request of the other kind is refused; while ucAddrMode is 0, both are
    // accepted.
    if ((info->ucMode != 0 && d->ucAddrMode == 2) || (info->ucMode == 0 && d->ucAddrMode == 1)) {
        UT_ErrorLog(0, "VDL_SetDeviceIPAddr:Invalid switching bw Single/Multiple mode\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    // The record has room for ten addresses; a larger count is refused
    // rather than read past it.
    if (info->ucCount > 10) {
        UT_ErrorLog(0, "VDL_SetDeviceIPAddr: too many addresses\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    if (info->ucCount) {
        // Mode 0 uses only the first address, so a count of 3 still checks just auiAddr[0]; in the
        // other modes all three would be checked.
        const u32 n = info->ucMode == 0 ? 1 : info->ucCount;
        for (u32 i = 0; i < n; i++) {
            if (info->auiAddr[i] == 0) {
                UT_ErrorLog(0, "VDL_SetDeviceIPAddr: Invalid Ip address\r\n");
                return VDL_ERR_INVALID_PARAM;
            }
        }
    }
    // The handler reads the addresses again when later answers arrive, so it works on a copy and
    // not on the caller's record.
    SVdlReq *req = VCORE_NewReqBlock(devId, 1, VCORE_SetDeviceIPAddr, sizeof(SVdlIpAddrInfo));
    if (!req) return VDL_ERR_NOMEM;
    *(SVdlIpAddrInfo *)req->pvUserData = *info;
    i32 r = VCORE_SubmitRequest(&d->stSupvChnl, req, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SetDeviceIPAddr Status = %d\r\n", r);
    return r;
}

// Steps through the IP service setup, the address or address list, then ARP and ICMP, one command
// per state and each sent only after the previous one was confirmed. The states count as in
// VCORE_SetEthMac.
i32 VCORE_SetDeviceIPAddr(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) return VDL_ERR_INVALID_PARAM;
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetDeviceIPAddr");
    if (!req) return VDL_ERR_INVALID_STATE;
    const SVdlIpAddrInfo *info = (const SVdlIpAddrInfo *)req->pvUserData;
    SDevice *d = ch->pstDevice;
    for (;;) {
        switch (req->usReqState) {
        case 1:
            if (d->ucEthHdrSet != 1) {
                UT_ErrorLog(1, "VCORE_SetDeviceIPAddr: Ethernet header not set on Device\n");
                return finish(ch, req, VDL_ERR_PRECONDITION);
            }
            if (!info) return finish(ch, req, VDL_ERR_INVALID_PARAM);
            // The IP service is configured only while ucIpMode is 0. Otherwise the state is
            // advanced by hand and the address goes out in this same call.
            if (d->ucIpMode == 0) {
                i32 r = VCORE_IpServiceConfig(ch, info->aucOpt[0], info->aucOpt[1]);
                return r ? finish(ch, req, r) : 0;
            }
            req->usReqState++;
            msg = nullptr;
            continue;
        case 2: {
            // A mode still at 0 means that state 1 sent the configuration, so msg is its answer;
            // otherwise there is no answer to check.
            if (d->ucIpMode == 0) {
                i32 st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x0302);
                if (st) return finish(ch, req, st);
                d->ucIpMode = 1;
            }
            i32 r;
            if (info->ucMode == 0) {
                r = VCORE_SetIpAddr(ch, info->auiAddr[0]);
            } else {
                // Ten addresses of 4 bytes fill the 40 exactly; the limit on ucCount in
                // VDL_SetDeviceIPAddr keeps the copy within it.
                u8 list[40];
                std::memcpy(list, info->auiAddr, 4u * info->ucCount);
                r = VCORE_SetIpAddrList(ch, list, info->ucCount);
            }
            return r ? finish(ch, req, r) : 0;
        }
        case 3: {
            i32 st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, info->ucMode == 0 ? 0x0303 : 0x010F);
            if (st) return finish(ch, req, st);
            d->uiOwnIp = info->auiAddr[0];
            d->ucAddrMode = info->ucMode == 1 ? 1 : 2;
            // A device without ucBootReq is finished once its address is set; ARP and ICMP are
            // enabled only for the others.
            if (!d->ucBootReq) return finish(ch, req, 0);
            i32 r = VCORE_EnableARP(ch);
            return r ? finish(ch, req, r) : 0;
        }
        case 4: {
            i32 st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x0105);
            if (st) return finish(ch, req, st);
            i32 r = VCORE_EnableICMP(ch);
            return r ? finish(ch, req, r) : 0;
        }
        case 5:
            return finish(ch, req, VCORE_CheckStatus(msg, 0xFFFF, 6, 2, 0x0304));
        default:
            return finish(ch, req, VDL_ERR_INVALID_STATE);
        }
    }
}

// ------------------------------------------------------------ TDM buses
i32 VDL_SetTDMParams(u32 devId, const u8 *tdm, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetTDMParams");
    VDL_TRACE(0, 1, "Entered VDL_SetTDMParams\r\n");
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) {
        UT_ErrorLog(0, "Invalid device id\r\n");
        return VDL_ERR_INVALID_DEVID;
    }
    if (!tdm) {
        UT_ErrorLog(0, "Invalid TDM Parameters \r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    VDL_CHECK_DEVICE_UP(d, VDL_ERR_DEVICE_STATE, "VDL_SetTDMParams: Device is not up.\r\n");
    SVdlReq *req = VCORE_NewReqBlock(devId, 1, VCORE_SetTDMParams, TDM_HEAD + TDM_MAX * TDM_ENTRY);
    if (!req) return VDL_ERR_NOMEM;
    u8 *cp = (u8 *)req->pvUserData;
    // The head and one entry per bus, at most four, and at least the first
    // (sent even when the count is 0).
    u32 n = tdm[2] > TDM_MAX ? TDM_MAX : (tdm[2] ? tdm[2] : 1);
    // A count of 2 copies 4 + 2 * 20 = 44 bytes, a count of 7 is held to 84. The head is copied
    // unchanged, so tdm[2] in the block can still be above 4.
    std::memcpy(cp, tdm, TDM_HEAD + n * TDM_ENTRY);
    i32 r = VCORE_SubmitRequest(&d->stSupvChnl, req, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SetTDMParams Status = %d\r\n", r);
    return r;
}

i32 VCORE_SetTDMParams(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) return VDL_ERR_INVALID_PARAM;
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetTDMParams");
    if (!req) return VDL_ERR_INVALID_STATE;
    const u8 *tdm = (const u8 *)req->pvUserData;
    // The trace reads the request before finish, because the record may be gone once it has been
    // completed.
    auto done = [&](i32 st) {
        VDL_TRACE(1, 2, "VCORE_SetTDMParams Completing req (state=%d status=%d conn=%u)\n", req->usReqState, st,
                  ch->uiConnId);
        VDL_TRACE(1, 2, "Exiting VCORE_SetTDMParams: Status = %d\n", st);
        return finish(ch, req, st);
    };
    const u16 state = req->usReqState;
    if (state == 1) {
        if (!tdm) {
            UT_ErrorLog(1, "VCORE_SetTDMParams: pstTdm is NULL\n");
            return done(VDL_ERR_INVALID_PARAM);
        }
        i32 r = VCORE_SelectTdm(ch, tdm);
        return r ? done(r) : 0;
    }
    // Function code of the answer due in each state. State 1 has returned above, so the first two
    // places are only fillers; a state of 8 or more is refused before the table is read.
    static const u16 expect[] = {0, 0, 0x0417, 0x0405, 0x0407, 0x0407, 0x0407, 0x0407};
    if (state >= sizeof expect / sizeof expect[0]) return done(VDL_ERR_INVALID_STATE);
    i32 st = VCORE_CheckStatus(msg, 0xFFFF, 6, 2, expect[state]);
    if (st) return done(st);
    const u8 count = tdm[2];
    if (state == 2) {
        i32 r = VCORE_TdmEnableBus(ch, count);
        return r ? done(r) : 0;
    }
    // States 3 to 6 send entry state-3; entry 0 always, the others while
    // the count has them.
    const u32 entry = state - 3;
    // With a count of 2, state 3 sends the entry at offset 4, state 4 the one at 24, and state 5
    // ends the request. State 7 ends it whatever the count says, since a fifth entry would start
    // at 84, past the block.
    if (state == 7 || (entry > 0 && entry >= count)) return done(0);
    i32 r = VCORE_SetupTdmParam(ch, tdm + TDM_HEAD + entry * TDM_ENTRY);
    return r ? done(r) : 0;
}
