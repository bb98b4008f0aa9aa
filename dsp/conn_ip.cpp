// IP and UDP header of a connection's voice packets: given whole, or as a
// destination and a source port kept in the channel record until both are
// known, the source address then being the device's own.
#include <cstring>

#include "dsp/conn_settings_priv.h"
#include "dsp/mspcmds/mspcmds.h"

using namespace connset;

namespace {

// Handler block of the two single-part calls.
struct PartBlock {
    // Address and destination port count when ucDest is 1, usSrcUdp when it is 0. The bytes are in
    // network order and are stored unchanged.
    u32 uiDestIp;
    u16 usDestUdp;
    u16 usSrcUdp;
    u8 ucDest;   // 1 the destination was given, 0 the source port
};

// Types 2 (VoIP) and 7 (FoIP) are the channel types that both header handlers accept.
bool voice_or_fax(const SChnl *ch) { return ch->usChnlType == 2 || ch->usChnlType == 7; }

// Second step of both handlers: the header's answer.
i32 header_answer(SChnl *ch, SVdlReq *req, SGtlMsg *msg)
{
    const i32 st = VCORE_CheckStatus(msg, ch->usMSPChnlId, 2, 2, 0x9000);
    // Marked only after the DSP has accepted the header, so a refused one leaves the flag as it
    // was.
    if (st == 0) ch->ucIpHdrSet = 1;
    return finish(ch, req, st);
}

// Common body of the two single-part calls, with their message texts handed in. The part is not
// written to the channel here but by the handler, when the request's turn comes.
i32 single_part(u32 connId, const PartBlock &part, const char *badConn, const char *notUp, const char *exitFmt,
                SVdlRequest *vreq)
{
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, badConn, connId);
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "%s", notUp);
    PartBlock *b = (PartBlock *)malloc(sizeof(PartBlock));
    // A failed malloc is left to new_req, which then returns none and frees the request.
    if (b) *b = part;
    SVdlReq *req = new_req(connId, 0, VCORE_SetSrcDestConIpUdp, b);
    if (!req) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    const i32 r = VCORE_SubmitRequest(ch, req, vreq);
    VDL_TRACE(0, 1, exitFmt, r);
    return r;
}

} // namespace

// All four values come from the caller, source address included, and go to the handler as one
// block; the parts kept in the channel record are not touched here.
i32 VDL_SetConnIpParams(u32 connId, const SVdlConnIpParams *ip, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetConnIpParams");
    VDL_TRACE(0, 1, "Entered VDL_SetConnIpParams\r\n");
    SChnl *ch = DMGR_GetConnection(connId);
    if (!ch) {
        UT_ErrorLog(0, "VDL_SetConnIpParams:Invalid connection id:%d\r\n", (int)connId);
        return VDL_ERR_INVALID_CONNID;
    }
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_SetConnIpParams: Device not up\r\n");
    if (!ip) {
        UT_ErrorLog(0, "VDL_SetConnIpParams: Invalid IP params passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    u8 *b = (u8 *)calloc(1, CONN_IPHDR_BLOCK);
    if (b) {
        // Copied byte for byte to the offsets of the header block; bytes 8 to 11 stay 0 from
        // calloc. Port 5004 in network order gives the bytes 0x13 0x8C at offset 4.
        std::memcpy(b + 0, &ip->uiDestIp, 4);
        std::memcpy(b + 4, &ip->usDestUdp, 2);
        std::memcpy(b + 6, &ip->usSrcUdp, 2);
        std::memcpy(b + 12, &ip->uiSrcIp, 4);
    }
    SVdlReq *req = new_req(connId, 0, VCORE_SetConnIPParams, b);
    if (!req) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    const i32 r = VCORE_SubmitRequest(ch, req, vreq);
    VDL_TRACE(0, 1, "Exiting VDL_SetConnIpParams Status = %d\r\n", r);
    return r;
}

i32 VDL_SetConnDestIpUdp(u32 connId, u32 destIp, u32 destUdp, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetConnDestIpUdp");
    VDL_TRACE(0, 1, "Entered VDL_SetConnDestIpUdp\r\n");
    PartBlock p{};
    p.uiDestIp = destIp;
    // The low 16 bits count: 0x12345 becomes 0x2345.
    p.usDestUdp = (u16)destUdp;
    p.ucDest = 1;
    return single_part(connId, p, "VDL_SetConnDestIpUdp:Invalid connection id:%d\r\n",
                       "VDL_SetConnDestIpUdp: Device not up\r\n", "Exiting VDL_SetConnDestIpUdp Status = %d\r\n",
                       vreq);
}

i32 VDL_SetConnSrcUdp(u32 connId, u16 srcUdp, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_SetSrcUdp");
    VDL_TRACE(0, 1, "Entered VDL_SetSrcUdp\r\n");
    // Zeroing leaves ucDest at 0, which marks the block as a source port.
    PartBlock p{};
    p.usSrcUdp = srcUdp;
    return single_part(connId, p, "VDL_SetConnSrcUdp:Invalid connection id\r\n", "VDL_SetSrcUdp: Device not up\r\n",
                       "Exiting VDL_SetConnSrcUdp Status = %d\r\n", vreq);
}

// State 1 checks and sends the header, state 2 takes the answer. The address mode is tested here
// and not in the call, so what counts is the device's state when the request is launched.
i32 VCORE_SetConnIPParams(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "VCORE_SetConnIPParams: Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetConnIPParams");
    if (!req) return VDL_ERR_INVALID_STATE;
    switch (req->usReqState) {
    case 1: {
        if (!req->pvUserData) return finish(ch, req, VDL_ERR_INVALID_PARAM);
        if (ch->pstDevice->ucIpMode != 1) {
            UT_ErrorLog(1, "VCORE_SetConnIPParams:Send IP_SERVICE_CONFIG or call VDL_SetDeviceIpAddr first\n");
            return finish(ch, req, VDL_ERR_PRECONDITION);
        }
        if (!voice_or_fax(ch)) return finish(ch, req, VDL_ERR_INVALID_PARAM);
        const i32 r = VCORE_SetIpHdrChnl(ch, (const u8 *)req->pvUserData);
        return r ? finish(ch, req, r) : 0;
    }
    case 2:
        return header_answer(ch, req, msg);
    default:
        return finish(ch, req, VDL_ERR_INVALID_PARAM);
    }
}

// Stores the given part, then sends the header once nothing is missing. Setting the destination
// first ends with VDL_ERR_SRC_UDP_MISSING though the part is kept; the source port then completes
// the header and sends it. In the other order the first call ends with
// VDL_ERR_DEST_IP_UDP_MISSING.
i32 VCORE_SetSrcDestConIpUdp(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "VCORE_SetSrcDestConIpUdp: Invalid Chnl Pointer passed\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetSrcDestConIpUdp");
    if (!req) return VDL_ERR_INVALID_STATE;
    switch (req->usReqState) {
    case 1: {
        const PartBlock *b = (const PartBlock *)req->pvUserData;
        if (!voice_or_fax(ch)) return finish(ch, req, VDL_ERR_UNSUPPORTED);
        if (!b) return finish(ch, req, VDL_ERR_INVALID_PARAM);
        const SDevice *d = ch->pstDevice;
        if (d->ucIpMode != 1) {
            UT_ErrorLog(1, "VCORE_SetSrcDestConIpUdp:Send IP_SERVICE_CONFIG or call VDL_SetDeviceIpAddr first\n");
            return finish(ch, req, VDL_ERR_PRECONDITION);
        }
        // The part stays stored even when the other one is still missing.
        if (b->ucDest) {
            ch->uiDestIp = b->uiDestIp;
            ch->usDestUdp = b->usDestUdp;
        } else {
            ch->usSrcUdp = b->usSrcUdp;
        }
        // This comes after the storing, so with both parts stored, repeating one of the two calls
        // is enough once the device has its address.
        if (d->uiOwnIp == 0) {
            UT_ErrorLog(1, "VCORE_SetSrcDestConIpUdp:Call VDL_SetDeviceIPAddr first\n");
            return finish(ch, req, VDL_ERR_DEVICE_IP_NOT_SET);
        }
        // 0 stands for not yet given, so setting a 0 address or port makes the part missing again.
        if (ch->uiDestIp == 0 || ch->usDestUdp == 0) {
            VDL_TRACE(1, 2, "VCORE_SetSrcDestConIpUdp:Incomplete info - Dest IP/UDP missing\n");
            return finish(ch, req, VDL_ERR_DEST_IP_UDP_MISSING);
        }
        if (ch->usSrcUdp == 0) {
            VDL_TRACE(1, 2, "VCORE_SetSrcDestConIpUdp:Incomplete info - Src UDP missing\n");
            return finish(ch, req, VDL_ERR_SRC_UDP_MISSING);
        }
        // No block is passed: the header is put together from the values kept in the channel
        // record.
        const i32 r = VCORE_SetIpHdrChnl(ch, nullptr);
        return r ? finish(ch, req, r) : 0;
    }
    case 2:
        return header_answer(ch, req, msg);
    default:
        return finish(ch, req, VDL_ERR_INVALID_PARAM);
    }
}
