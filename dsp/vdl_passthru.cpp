// Pass-through of commands that the application built itself: queued on a
// connection's channel, a device's supervisor channel or as a conference
// command, answered like any request of the library.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/vdl_priv.h"

namespace {

// The message copy and its fifo are one block, so that whoever frees the
// request's user data frees both.
SGtlMsg *new_copy(const SGtlMsg *src)
{
    // The four spare bytes matter for a 6-byte indication: VCORE_PassThru writes bytes 6 and 7 of
    // the fifo, which would otherwise lie outside the block.
    SGtlMsg *m = (SGtlMsg *)calloc(1, sizeof(SGtlMsg) + src->uiFifoLen + 4);
    if (!m) return nullptr;
    *m = *src;
    // The structure copy brought along the caller's fifo pointer; it is turned to the space behind
    // the structure before the bytes are copied.
    m->pucFifo = (u8 *)(m + 1);
    std::memcpy(m->pucFifo, src->pucFifo, src->uiFifoLen);
    return m;
}

// Brings the library's records in line with a command that went through, since the application
// bypassed the handlers that normally keep them. A voice connection has its parameters updated
// from each command in the fifo, a supervisor channel the fields of its device.
void update_records(SChnl *ch, SGtlMsg *sent)
{
    if (ch->usMSPChnlId != 0xFFFF && ch->usChnlType == 2 && ch->pvChnlParams) {
        // The walk moves through a copy of the structure, so the position and lengths in the sent
        // message stay as they were.
        SGtlMsg walk = *sent;
        SGtlMsg *w = &walk;
        do {
            if (w->uiFifoLen >= 6 && w->pucFifo[0] <= w->uiFifoLen)
                VCORE_ExtractVoIPParams(ch, (SVoipParams *)ch->pvChnlParams, w->pucFifo);
            w->usFifoSize = (u16)w->uiFifoLen;
        } while (VCORE_GetNextMsg(w));
        return;
    }
    if (ch->usMSPChnlId != 0xFFFF || sent->uiFifoLen < 6) return;
    SDevice *d = ch->pstDevice;
    switch (msp_fc(sent)) {
    case 0x0302: d->ucIpMode = 1; break;
    case 0x0500: d->ucIpMode = 2; break;
    case 0x0303:
        d->ucAddrMode = 2;
        // The address is taken from bytes 8 to 11, hence the minimum of 12; a shorter command
        // still records the address mode.
        if (sent->uiFifoLen >= 12) std::memcpy(&d->uiOwnIp, sent->pucFifo + 8, 4);
        break;
    case 0x010F: d->ucAddrMode = 1; break;
    case 0x0100: d->ucEthHdrSet = 1; break;
    case 0x0013: d->ucSpuState = 1; break;
    default: break;
    }
}

} // namespace

// Runs once to send the message and, unless that already ends the request, a second time with the
// answer. Both ways meet at the end, where the records are updated and the request is completed.
i32 VCORE_PassThru(SChnl *ch, SGtlMsg *ans)
{
    VDL_TRACE(1, 1, "Entered VCORE_PassThru\r\n");
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to VCORE_PassThru\r\n");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_PassThru");
    if (!req) return VDL_ERR_INVALID_STATE;
    VDL_TRACE(1, 1, "VCORE_PssThru: Conn %u Req state = %d\r\n", ch->uiConnId, req->usReqState);
    SGtlMsg *m = (SGtlMsg *)req->pvUserData;
    i32 status = 0;
    bool done = false;
    if (req->usReqState == 1) {
        if (!m || !m->pucFifo || m->uiFifoLen < 6) {
            status = VDL_ERR_INVALID_PARAM;
            done = true;
        } else {
            u8 cls = msp_class(m), type = msp_type(m);
            m->usChnlId = ch->usMSPChnlId;
            // Messages of type 5 in these two classes go out as indications. No answer is awaited,
            // so the request is complete as soon as the send returns.
            if ((cls == 6 || cls == 2) && type == 5) {
                m->pucFifo[6] = 0;
                m->pucFifo[7] = 0;
                m->usFifoSize = (u16)m->uiFifoLen;
                status = VCORE_SendIndToMsp(ch, m);
                done = true;
            } else {
                // The size given for a request leaves out the first 4 bytes of the fifo: a 12-byte
                // command is sent with a size of 8.
                m->usFifoSize = (u16)(m->uiFifoLen >= 4 ? m->uiFifoLen - 4 : 0);
                status = VCORE_SendMSPReq(ch, m);
                done = status != 0;
            }
        }
    } else {
        status = VCORE_CheckStatusMulti(ch, m, ans);
        if (status == 0 && ans && ans->pucFifo && ans->uiFifoLen) {
            // The answer is copied because the request outlives this call; a blocking VDL_PassThru
            // reads the copy later and frees it.
            req->pvRespData = malloc(ans->uiFifoLen);
            if (req->pvRespData) {
                std::memcpy(req->pvRespData, ans->pucFifo, ans->uiFifoLen);
                req->uiRespDataLen = ans->uiFifoLen;
            } else {
                status = VDL_ERR_NOMEM;
            }
        }
        done = true;
    }
    if (!done) {
        VDL_TRACE(1, 1, "Exiting VCORE_PassThru Status=%d\r\n", 0);
        return 0;
    }
    if (status == 0 && m) update_records(ch, m);
    req->iStatus = status;
    VDL_TRACE(1, 1, "VCORE_PassThru Completing req (state=%d status=%d conn=%u)\r\n", req->usReqState, status,
              ch->uiConnId);
    // Worked out before the completion, which may free the request. It holds only for an
    // indication sent during the launch with a completion function set, and turns the return value
    // into VDL_REQ_COMPLETED.
    const bool atOnce = req->bLaunchedAtOnce && req->pfnReqCompletion && req->usReqState == 1 && status == 0;
    VCORE_DoReqCompletion(ch, req, 1);
    VDL_TRACE(1, 1, "Exiting VCORE_PassThru Status=%d\r\n", status);
    return atOnce ? VDL_REQ_COMPLETED : status;
}

i32 VDL_PassThru(u32 id, u8 level, SGtlMsg *msg, SVdlRequest *vreq, void *respBuf, u32 *respLen)
{
    VDL_CHECK_INIT("VDL_PassThru");
    VDL_TRACE(0, 1, "\nEntered VDL_PassThru: uiID: %d,ucLevel: %d.\r\n", id, level);
    if (!msg || !msg->pucFifo) {
        UT_ErrorLog(0, "VDL_PassThru: Invalid pstMsg\r\n");
        return VDL_ERR_NULL_POINTER;
    }
    // One unsigned comparison covers both ends: 8 to 252 pass, 253 gives 245, and 6 wraps to a
    // huge number. This only logs; the call goes on.
    if (msg->uiFifoLen - 8u > 244u)
        UT_ErrorLog(0, "VDL_PassThru: Warning fifo lenght out of range (%d)\r\n", msg->uiFifoLen);
    // The caller's fifo is read only as far as it says it goes, and a
    // command head must be there.
    if (msg->uiFifoLen < 6) return VDL_ERR_INVALID_PARAM;
    SChnl *ch = nullptr;
    if (level == 1) {
        SDevice *d = DMGR_GetDevice(id);
        if (!d) {
            UT_ErrorLog(0, "Invalid device id %u\r\n", id);
            return VDL_ERR_INVALID_DEVID;
        }
        ch = &d->stSupvChnl;
    } else if (level == 0) {
        ch = DMGR_GetConnection(id);
        if (!ch) {
            UT_ErrorLog(0, "PT Invalid Conn id %u, 0x%x, 0x%x\r\n", id, msp_get16(msg->pucFifo + 2),
                        msp_get16(msg->pucFifo + 4));
            return VDL_ERR_INVALID_CONNID;
        }
    } else if (level == 2) {
        SConf *c = DMGR_GetConfById(id);
        if (!c) {
            UT_ErrorLog(0, "Invalid Conf id %u\r\n", id);
            return VDL_ERR_INVALID_CONFID;
        }
        // The channel number and bytes 8 and 9 are written into the caller's own message, before
        // it is copied, so the caller sees both changes afterwards.
        msg->usChnlId = 0xFFFF;
        if (msp_get16(msg->pucFifo + 4) != 0x9316) {
            UT_ErrorLog(0, "This conference command is not supp thru VDL_PassThru\r\n");
            return VDL_ERR_UNSUPPORTED;
        }
        if (msg->uiFifoLen < 10 || !c->pstDevice) return VDL_ERR_INVALID_PARAM;
        msp_put16(msg->pucFifo + 8, c->usConfNo);
        ch = &c->pstDevice->stSupvChnl;
    } else {
        UT_ErrorLog(0, "VDL_PassThru: Invalid Cmd Level %u\r\n", level);
        return VDL_ERR_INVALID_PARAM;
    }
    VDL_TRACE(0, 1, "VDL_PassThru:Passthru Conn: %u Chnl: %u\r\n", ch->uiConnId, ch->usMSPChnlId);
    VDL_CHECK_DEVICE_UP(ch->pstDevice, VDL_ERR_DEVICE_NOT_UP, "VDL_PassThru: Device is not up\r\n");
    SVdlReq *req = VCORE_NewReq(id, level, VCORE_PassThru, nullptr);
    SGtlMsg *cp = new_copy(msg);
    // Both allocations are tested together; free accepts the null pointer of the one that failed.
    if (!req || !cp) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        free(req);
        free(cp);
        return VDL_ERR_NOMEM;
    }
    req->pvUserData = cp;
    // Without a completion function the call blocks, and the request and its copy remain this
    // function's to free.
    const bool async = vreq && vreq->pfnReqCompletion;
    if (vreq) {
        req->uiReqId = vreq->uiReqId;
        req->pfnReqCompletion = vreq->pfnReqCompletion;
    }
    i32 r = VCORE_ProcessRequest(ch, req);
    if (async) {
        // This refusal comes before the request is queued, so nobody else will free it.
        if (r == VDL_ERR_CHNL_DESTROYING) {
            free(cp);
            free(req);
        }
        // Otherwise the engine owns (or has already freed) the request.
        return r;
    }
    i32 status = r;
    if (r == 0) {
        // A blocking call reports the status of its own request record.
        status = req->iStatus;
        // On entry *respLen is the room in respBuf, on return the length of the answer. An answer
        // of 16 bytes with room for 12 is not copied and leaves *respLen at 12, while the status
        // stays 0. A null respBuf yields the length alone.
        if (status == 0 && req->pvRespData && req->uiRespDataLen && respLen && req->uiRespDataLen <= *respLen) {
            if (respBuf) std::memcpy(respBuf, req->pvRespData, req->uiRespDataLen);
            *respLen = req->uiRespDataLen;
        }
    }
    free(cp);
    free(req->pvRespData);
    free(req);
    VDL_TRACE(0, 1, "Exiting VDL_PassThru Ststus = %d\r\n", status);
    return status;
}
