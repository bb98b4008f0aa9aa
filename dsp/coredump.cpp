// Core dump: a device is put back into its boot loader, its clocks and
// memory controller are set up without firmware, and a memory area is read
// through the boot loader into the caller's buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/periph_cmds.h"

namespace {

// Reads one memory area of a device through as many boot loader reads as the caller's buffer can
// take. VDL_GetCoreDump checks its arguments, resets a running device and submits a request
// handled by VCORE_SetDeviceForDump, which steps through the clock and SDRAM set-up and records
// the outcome in the device state. Only in DEV_MEMREAD does a read request follow, handled by
// VCORE_ReadDeviceMemory with this descriptor as its user data. Both handlers are entered once to
// start and again for each answer, so the descriptor carries the read position from call to call.
struct SReadDesc {
    u8 *pucBuf;
    u32 uiBufSize;
    u32 *puiBytesRead;
    u32 uiBase;
    u32 uiAreaSize;
    u32 uiOffset;
    u8 *pucEnd;
};

u8 itf(const SChnl *ch) { return ch->pstDevice->ucItfType; }

// The two middle codes trade places between interface type 0 and the others, so both handlers test
// their answers through here.
i32 check_ack(const SChnl *ch, const SGtlMsg *msg)
{
    if (itf(ch) == 0) return VCORE_CheckStatus(msg, 0, 4, 0x14, 0);
    return VCORE_CheckStatus(msg, 0, 0x14, 4, 0);
}

i32 prep_finish(SChnl *ch, SVdlReq *req, i32 st)
{
    // Set before the request completes, because VDL_GetCoreDump decides from this state whether a
    // read request may follow.
    ch->pstDevice->ucDevState = st == 0 ? DEV_MEMREAD : DEV_NOT_BOOTED;
    VDL_TRACE(1, 1, "VCORE_SetDeviceForDump Completing req (state=%d status=%d conn=%u)\r\n",
              ch->pstDevice->ucDevState, st, ch->uiConnId);
    st = periph_complete(ch, req, st);
    VDL_TRACE(1, 1, "\r\nVCORE_SetDeviceForDump exiting: Status = %d, Reg = %d\r\n", st, 0);
    return st;
}

i32 read_finish(SChnl *ch, SVdlReq *req, i32 st)
{
    VDL_TRACE(1, 1, "VCORE_ReadDeviceMemory Completing req (state=%d status=%d conn=%u)\r\n",
              ch->pstDevice->ucDevState, st, ch->uiConnId);
    return periph_complete(ch, req, st);
}

// The end tests and the next read; the handler's return.
i32 next_read(SChnl *ch, SVdlReq *req, SReadDesc *d, bool launch)
{
    const bool eth = itf(ch) == 0;
    // With interface type 0, a 3000-byte buffer and 8192 bytes left, two reads of 1400 leave room
    // for 200 while 5392 remain, so the call ends with 2800 bytes. A tail that fits the room is
    // still read, however short.
    const u32 room = d->uiBufSize - *d->puiBytesRead;
    const u32 left = d->uiAreaSize - d->uiOffset;
    // Tested ahead of the buffer, so a read that fills the buffer and finishes the area together
    // still reports the end.
    if (left == 0) {
        *d->pucEnd = 1;
        return read_finish(ch, req, 0);
    }
    // A full buffer ends the call; the first read goes out whatever the room.
    if ((!launch && room <= (eth ? 1399u : 255u) && left > room) || room == 0) return read_finish(ch, req, 0);
    u32 n = left < room ? left : room;
    const u32 max = eth ? 1400 : 256;
    if (n > max) n = max;
    // An odd length is cut to an even one, 201 to 200. If the area ends with that odd byte, it
    // follows as a read of length 1.
    if (n > 1) n &= ~1u;
    *(u32 *)req->pvHdlrData = n;
    const u32 addr = d->uiBase + d->uiOffset;
    // Advanced before the read goes out: its answer may be handled first.
    d->uiOffset += n;
    const i32 st = itf(ch) == 2 ? VCORE_POSMemRead(ch, addr, n) : VCORE_BRMFifoRead(ch, addr, n);
    if (st != 0) return read_finish(ch, req, st);
    return 0;
}

} // namespace

i32 VCORE_SetDeviceForDump(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to VCORE_SetDeviceForDump");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_SetDeviceForDump");
    if (!req) return VDL_ERR_INVALID_STATE;
    const u8 t = itf(ch);
    SGtlMsg *ans = msg;
    i32 st = 0;
    // An answer is judged once. After a skipped step the next case calls this again, finds no
    // answer left and passes; a first call without an answer passes the same way.
    auto check = [&]() -> bool {
        if (!ans) return true;
        st = check_ack(ch, ans);
        ans = nullptr;
        return st == 0;
    };
    // The step number moves on between calls; the loop repeats only to pass over steps an
    // interface does not use. Type 1 starts at step 2 and is the one that sends a second SDRAM
    // command, while type 2 skips steps 3, 5 and 6.
    for (;;) {
        switch (req->usReqState) {
        case 1:
            if (t == 1) {
                req->usReqState = 2;
                continue;
            }
            VDL_TRACE(1, 2, t == 0 ? "VCORE_SetDeviceForDump: Sending MASS assign\r\n"
                                   : "VCORE_SetDeviceForDump: Sending PHYID assign\r\n");
            st = t == 0 ? VCORE_MassAssign(ch) : VCORE_POSPhyIdAssign(ch);
            return st ? prep_finish(ch, req, st) : 0;
        case 2:
            if (!check()) return prep_finish(ch, req, st);
            st = t == 2 ? VCORE_POSSetPLL(ch) : VCORE_BRMSetClock(ch);
            return st ? prep_finish(ch, req, st) : 0;
        case 3:
            if (!check()) return prep_finish(ch, req, st);
            if (t == 2) {
                req->usReqState = 4;
                continue;
            }
            st = VCORE_BRMArmSetClkMode(ch);
            return st ? prep_finish(ch, req, st) : 0;
        case 4:
            if (!check()) return prep_finish(ch, req, st);
            st = t == 2 ? VCORE_POSSetSDRAM(ch) : VCORE_BRMSetSdramParam(ch);
            return st ? prep_finish(ch, req, st) : 0;
        case 5:
            if (!check()) return prep_finish(ch, req, st);
            if (t == 2) {
                req->usReqState = 7;
                continue;
            }
            if (t == 1) {
                st = VCORE_BRMSetSdramParam2(ch);
            } else {
                // Passes over step 6, which would send the same command a second time.
                req->usReqState = 6;   // its answer ends the set-up
                st = VCORE_BRMSetCSParam(ch);
            }
            return st ? prep_finish(ch, req, st) : 0;
        case 6:
            if (!check()) return prep_finish(ch, req, st);
            st = VCORE_BRMSetCSParam(ch);
            return st ? prep_finish(ch, req, st) : 0;
        case 7:
            // The outcome is taken from st, which is still 0 when step 5 has already used up the
            // answer and jumped here.
            check();
            return prep_finish(ch, req, st);
        default:
            return 0;
        }
    }
}

i32 VCORE_ReadDeviceMemory(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to VCORE_ReadDeviceMemory");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_ReadDeviceMemory");
    if (!req) return VDL_ERR_INVALID_STATE;
    SReadDesc *d = (SReadDesc *)req->pvUserData;
    if (!d) return read_finish(ch, req, VDL_ERR_INVALID_PARAM);
    // State 1 is the start, before any answer exists. The count and end flag are cleared here, so
    // a first read that fails reports zero bytes and no end.
    if (req->usReqState == 1) {
        req->pvHdlrData = calloc(1, sizeof(u32));
        if (!req->pvHdlrData) return read_finish(ch, req, VDL_ERR_NOMEM);
        *d->puiBytesRead = 0;
        *d->pucEnd = 0;
        return next_read(ch, req, d, true);
    }
    req->usReqState--;   // every answer is taken by the same step
    if (!msg || !req->pvHdlrData) return read_finish(ch, req, VDL_ERR_INVALID_PARAM);
    i32 st = check_ack(ch, msg);
    if (st != 0) return read_finish(ch, req, st);
    const bool eth = itf(ch) == 0;
    // The length next_read stored when it sent the read.
    const u32 n = *(u32 *)req->pvHdlrData;
    // The answer must carry what was asked, whole words on the Ethernet
    // interface; the buffer has room for it by the read's size.
    const u32 need = eth ? (n + 1) & ~1u : n;
    // The data begins after six bytes, so an answer to a 256-byte read must be at least 262 long.
    if (msg->uiFifoLen < 6 + need || *d->puiBytesRead + n > d->uiBufSize)
        return read_finish(ch, req, VDL_ERR_UNEXPECTED_RESPONSE);
    u8 *out = d->pucBuf + *d->puiBytesRead;
    const u8 *in = msg->pucFifo + 6;
    if (eth) {
        // Bytes are swapped within each 16-bit word: out[0] comes from in[1] and out[1] from
        // in[0]. A one-byte read therefore takes in[1], which is why its answer must hold two
        // bytes.
        for (u32 i = 0; i < n; i++) out[i] = in[i ^ 1];
    } else {
        std::memcpy(out, in, n);
    }
    *d->puiBytesRead += n;
    return next_read(ch, req, d, false);
}

i32 VDL_GetCoreDump(u32 devId, u8 idx, u8 *buf, u32 bufSize, u32 *bytesRead, u32 offset, u8 *end)
{
    VDL_CHECK_INIT("VDL_GetCoreDump");
    VDL_TRACE(0, 1, "Entered VDL_GetCoreDump\r\n");
    if (!buf || !bytesRead || !end) {
        UT_ErrorLog(0, "NULL pointer passed\r\n");
        return VDL_ERR_NULL_POINTER;
    }
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) {
        UT_ErrorLog(0, "Invalid device id\r\n");
        return VDL_ERR_INVALID_DEVID;
    }
    if (d->ucDevState == DEV_CLOSED || d->ucDevState == DEV_BOOTING) {
        UT_ErrorLog(0, "VDL_GetCoreDump: Invalid device state\r\n");
        return VDL_ERR_COREDUMP_STATE;
    }
    // Entry 0 is the number of areas, 1 to 4 are bases and 5 to 8 are sizes. The cap of four keeps
    // an index from running out of the bases into the sizes.
    const u32 areas = d->auiMemAreas[0] < 4 ? d->auiMemAreas[0] : 4;
    if (idx >= areas) {
        UT_ErrorLog(0, "VDL_GetCoreDump: Memory index(%d) out of range(0-%d)\r\n", idx, (i32)areas - 1);
        return VDL_ERR_COREDUMP_INDEX;
    }
    const u32 base = d->auiMemAreas[1 + idx], size = d->auiMemAreas[5 + idx];
    // An offset equal to the size is refused too, so a caller reading piece by piece stops at the
    // end flag instead of asking once more.
    if (offset >= size) {
        UT_ErrorLog(0, "VDL_GetCoreDump: Invalid offset in memory\r\noffset = 0x%x, memory indx = %d\r\n", offset, idx);
        return VDL_ERR_COREDUMP_OFFSET;
    }
    if (d->ucDevState == DEV_UP) {
        VDL_CloseDevice(devId, 0);
        VDL_OpenDevice(devId, nullptr);
        // Looked up again because the earlier pointer may no longer be the device's record after
        // the close and reopen. A reopen that left no device shows up here as null.
        d = DMGR_GetDevice(devId);
        if (!d || GTL_Reset(devId) != 0) {
            UT_ErrorLog(0, "VDL_GetCoreDump: Unable to reset device\r\n");
            return VDL_ERR_INVALID_STATE;
        }
    }
    SVdlReq *req = VCORE_NewReq(devId, 0, VCORE_SetDeviceForDump);
    if (!req) return VDL_ERR_NOMEM;
    i32 st = 0;
    // A device already in DEV_MEMREAD skips the set-up, so calls for further pieces go straight to
    // reading.
    if (d->ucDevState == DEV_NOT_BOOTED) {
        st = periph_submit(&d->stSupvChnl, req, nullptr, nullptr);
        // A submitted record is given up here; the free at the end is for one that was never
        // submitted.
        req = nullptr;
    }
    if (d->ucDevState == DEV_MEMREAD) {
        // The record not spent on the switch to memory reading serves here.
        if (req) req->pfnReqHdlr = VCORE_ReadDeviceMemory;
        else req = VCORE_NewReq(devId, 0, VCORE_ReadDeviceMemory, nullptr);
        SReadDesc *rd = (SReadDesc *)calloc(1, sizeof(SReadDesc));
        if (!req || !rd) {
            UT_ErrorLog(0, "No memory avilable\r\n");
            // Nothing has been submitted at this point, so both are still owned here. Either may
            // be null, which free accepts.
            free(req);
            free(rd);
            return VDL_ERR_NOMEM;
        }
        rd->pucBuf = buf;
        rd->uiBufSize = bufSize;
        rd->puiBytesRead = bytesRead;
        rd->uiBase = base;
        rd->uiAreaSize = size;
        rd->uiOffset = offset;
        rd->pucEnd = end;
        req->pvUserData = rd;
        st = periph_submit(&d->stSupvChnl, req, nullptr, nullptr);
        req = nullptr;
    }
    free(req);
    VDL_TRACE(0, 1, "Exiting VDL_GetCoreDump Status = %d\r\n", st);
    return st;
}
