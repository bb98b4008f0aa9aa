// Boot of a DSP that runs only its boot loader: MAC assignment, then the
// firmware image loaded area by area, checked, started, and the wait for
// the firmware's supervisor-ready indication.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/mspcmds/periph_cmds.h"

namespace {

// Drives a DSP from its boot loader to running firmware as a state machine that advances one
// command and one answer at a time. VDL_BootDevice copies the image and queues a request;
// VCORE_BootDevice then launches it and is called again for each answer, picking the step from
// k_boot_steps by the request's state. SBootProgress hangs on the request and carries the load
// positions between calls, while BootRun lives for a single call. Devices on interface type 0 must
// first complete VDL_AssignBootMAC, which runs a shorter machine of the same kind. Both machines
// end by setting the device state and completing the request.
enum { IMG_HDR = 128, AREA_HEAD = 44, AREA_NAME_AT = 12 };

// Lies at the front of a single allocation, with pucImage pointing at the image bytes directly
// behind it.
struct SImageDesc {
    u32 uiSize;
    u8 *pucImage;
};

// Progress of a boot. Image positions are offsets into the image.
struct SBootProgress {
    // Code, data and the current area each have a remaining count, a DSP address and an image
    // offset; send_chunk moves the three together. The counts are signed, so launch refuses sizes
    // above 0x7FFFFFFF.
    i32 iCodeBytesToLoad;
    u32 uiCodeLoadAddr;
    u32 uiCodeImageOffset;
    i32 iDataBytesToLoad;
    u32 uiDataLoadAddr;
    u32 uiDataImageOffset;
    // These describe one load area at a time; take_area refills them whenever the walk moves on.
    i32 iFatBytesToLoad;
    u32 uiFatLoadAddr;
    u32 uiFatImageOffset;
    u32 uiImageEnd;
    // Offset of the current area's head, kept because its first word links to the next area.
    u32 uiFatOffset;
    // Stays 0 when no area named CHECKSUM is met.
    u32 uiCheckSum;
    u32 uiAreasLeft;   // bound of the area walk
};

// Little-endian read: the bytes 78 56 34 12 give 0x12345678. The top byte is cast first, since
// shifting a set high bit into a signed int would overflow.
u32 rd32(const u8 *p) { return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24; }
u32 hdr_word(const u8 *img, u32 i) { return rd32(img + 4 * i); }

u8 itf(const SChnl *ch) { return ch->pstDevice->ucItfType; }

// The boot loader's acknowledgement of the last command.
i32 check_ack(const SChnl *ch, const SGtlMsg *msg)
{
    // The two expected codes change places between interface type 0 and the others.
    if (itf(ch) == 0) return VCORE_CheckStatus(msg, 0, 4, 0x14, 0);
    return VCORE_CheckStatus(msg, 0, 0x14, 4, 0);
}

// Takes the load area at off: false when its head is not inside the image.
bool take_area(const u8 *img, SBootProgress *b, u32 off, bool first)
{
    // The sum is made in 64 bits because an offset such as 0xFFFFFFF0 plus 44 would wrap to 28 and
    // pass. A zero offset ends the chain, except for the first area, whose offset comes from the
    // header.
    if ((u64)off + AREA_HEAD > b->uiImageEnd || (!first && off == 0)) return false;
    const u8 *a = img + off;
    b->uiFatOffset = off;
    b->iFatBytesToLoad = (i32)rd32(a + 8);
    b->uiFatLoadAddr = rd32(a + 4);
    b->uiFatImageOffset = off + AREA_HEAD;
    // Nine bytes include the terminating zero, so a longer name beginning with CHECKSUM does not
    // match.
    if (std::memcmp(a + AREA_NAME_AT, "CHECKSUM", 9) == 0) {
        // The checksum is the area's first data word.
        if ((u64)off + AREA_HEAD + 4 <= b->uiImageEnd) b->uiCheckSum = rd32(a + AREA_HEAD);
        if (!first) VDL_TRACE(1, 2, "Check Sum Address = %X\r\n", b->uiCheckSum);
    }
    return true;
}

bool area_fits(const SBootProgress *b)
{
    // take_area vouches for the head alone; this checks the data behind it and has to pass before
    // any of it is sent. A size above 0x7FFFFFFF turns negative and is refused.
    return b->iFatBytesToLoad >= 0 && (u64)b->uiFatImageOffset + (u32)b->iFatBytesToLoad <= b->uiImageEnd;
}

// Common end of every boot, good or bad. After a failure the device is DEV_NOT_BOOTED, so an
// interface type 0 device needs its MAC assigned again before VDL_BootDevice accepts it.
i32 boot_finish(SChnl *ch, SVdlReq *req, i32 st)
{
    SDevice *d = ch->pstDevice;
    d->ucDevState = st == 0 ? DEV_UP : DEV_NOT_BOOTED;
    req->pvRespData = nullptr;
    req->uiRespDataLen = 0;
    VDL_TRACE(1, 1, "VCORE_BootDevice Completing req (state=%d status=%d conn=%u)\r\n", d->ucDevState, st,
              ch->uiConnId);
    return periph_complete(ch, req, st);
}

// Sends the next chunk of an area; true when one went out (st its result).
bool send_chunk(SChnl *ch, SVdlReq *req, const u8 *img, i32 *left, u32 *addr, u32 *pos, i32 *st)
{
    if (*left <= 0) return false;
    const u32 max = ch->pstDevice->uiMaxMsgSize;
    // With 3000 bytes left and a limit of 1400, the chunks are 1400, 1400 and 200 bytes.
    const u32 n = (u32)*left < max ? (u32)*left : max;
    *st = itf(ch) == 2 ? VCORE_POSDownload(ch, img + *pos, n, *addr) : VCORE_CsmDownload(ch, img + *pos, n, *addr);
    *left -= (i32)n;
    *addr += n;
    *pos += n;
    // An answer raises the state by one, so lowering it first brings the machine back to the same
    // step. The last chunk leaves it alone, and its answer leads to the following step.
    if (*left > 0) req->usReqState--;   // the next acknowledgement returns here
    return true;
}

// The load areas' next chunk, walking on to the next non-empty area.
bool send_area_chunk(SChnl *ch, SVdlReq *req, const u8 *img, SBootProgress *b, i32 *st)
{
    // Passes over areas without data. Links come from the image and could form a loop, so
    // uiAreasLeft limits how many are followed.
    while (b->iFatBytesToLoad <= 0) {
        if (b->uiAreasLeft == 0) return false;
        b->uiAreasLeft--;
        const u32 next = b->uiFatOffset && (u64)b->uiFatOffset + 4 <= b->uiImageEnd ? rd32(img + b->uiFatOffset) : 0;
        if (!take_area(img, b, next, false)) return false;
        if (!area_fits(b)) {
            *st = VDL_ERR_INVALID_IMAGE;
            // True with an error in st makes boot_areas end the boot; false would mean that the
            // areas are finished.
            return true;
        }
    }
    const bool sent = send_chunk(ch, req, img, &b->iFatBytesToLoad, &b->uiFatLoadAddr, &b->uiFatImageOffset, st);
    // More to come in this area or a later one: the step keeps its number.
    if (sent && *st == 0 && b->iFatBytesToLoad <= 0) {
        // send_chunk has not lowered the state for an area's last chunk, so it is done here when
        // another area is linked. If the areas after it prove empty, the next call finds nothing
        // to send and boot_areas moves on.
        const u32 next = (u64)b->uiFatOffset + 4 <= b->uiImageEnd ? rd32(img + b->uiFatOffset) : 0;
        if (next && b->uiAreasLeft) req->usReqState--;
    }
    return sent;
}

// Prepares the progress record and checks the whole header before the first command goes out. On
// an error it only returns the code; VCORE_BootDevice completes the request.
i32 launch(SChnl *ch, SVdlReq *req, SBootProgress **out)
{
    const SImageDesc *desc = (const SImageDesc *)req->pvUserData;
    if (!desc || !desc->pucImage) return VDL_ERR_INVALID_PARAM;
    SBootProgress *b = (SBootProgress *)calloc(1, sizeof(SBootProgress));
    if (!b) return VDL_ERR_NOMEM;
    // Hung on the request so that the calls for later answers find the same record.
    req->pvHdlrData = b;
    *out = b;
    ch->pstDevice->ucDevState = DEV_BOOTING;
    const u8 *img = desc->pucImage;
    const u32 size = desc->uiSize;
    // Every size and offset of the header is bounded by the image.
    if (size < IMG_HDR) return VDL_ERR_INVALID_IMAGE;
    // Words 5 and 6 are the code and data sizes, word 10 the code's load address and word 14 the
    // offset of the first load area.
    const u32 w5 = hdr_word(img, 5), w6 = hdr_word(img, 6), w10 = hdr_word(img, 10), w14 = hdr_word(img, 14);
    b->uiImageEnd = size;
    b->iCodeBytesToLoad = (i32)w5;
    b->uiCodeLoadAddr = w10;
    b->uiCodeImageOffset = IMG_HDR;
    if (w5 > 0x7FFFFFFFu || (u64)IMG_HDR + w5 > size) return VDL_ERR_INVALID_IMAGE;
    b->iDataBytesToLoad = (i32)w6;
    // Data follows code directly, both in DSP memory and in the image: with 4096 bytes of code it
    // loads at word 10 plus 4096 and is read from offset 128 + 4096 = 4224.
    b->uiDataLoadAddr = w10 + w5;
    b->uiDataImageOffset = IMG_HDR + w5;
    if (w6 > 0x7FFFFFFFu || (u64)IMG_HDR + w5 + w6 > size) return VDL_ERR_INVALID_IMAGE;
    if (!take_area(img, b, w14, true) || !area_fits(b)) return VDL_ERR_INVALID_IMAGE;
    // An area takes at least its 44-byte head, so an image of 4400 bytes cannot hold more than 100
    // separate areas.
    b->uiAreasLeft = size / AREA_HEAD;
    VDL_TRACE(1, 2, "uiImageEnd = %d\r\n", b->uiImageEnd);
    VDL_TRACE(1, 2, "iCodeBytesToLoad = %d\r\n", b->iCodeBytesToLoad);
    VDL_TRACE(1, 2, "uiCodeLoadAddr = %d\r\n", b->uiCodeLoadAddr);
    VDL_TRACE(1, 2, "iDataBytesToLoad = %d\r\n", b->iDataBytesToLoad);
    VDL_TRACE(1, 2, "uiDataLoadAddr = %d\r\n", b->uiDataLoadAddr);
    VDL_TRACE(1, 2, "iFatBytesToLoad = %d\r\n", b->iFatBytesToLoad);
    VDL_TRACE(1, 2, "uiFatLoadAddr = %d\r\n", b->uiFatLoadAddr);
    VDL_TRACE(1, 2, "uiFatOffset = %d\r\n", b->uiFatOffset);
    // Interface type 0 was already reset by VCORE_AssignBootMAC, and its assigned MAC is needed
    // from here on.
    if (itf(ch) != 0) GTL_Reset(ch->pstDevice->uiDevId);
    return 0;
}

} // namespace

// Queues the MAC assignment, which is accepted for interface type 0 on an open device that is
// neither assigned nor running. After a failed boot it can be requested again.
i32 VDL_AssignBootMAC(u32 devId, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_AssignBootMAC");
    VDL_TRACE(0, 1, "Entered VDL_AssignBootMAC \r\n");
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) {
        UT_ErrorLog(0, "Invalid device id\r\n");
        return VDL_ERR_INVALID_DEVID;
    }
    if (d->ucItfType != 0) {
        UT_ErrorLog(0, "VDL_AssignMAC: Interface in not CMOE\r\n");
        return VDL_ERR_NOT_CMOE;
    }
    if (d->ucDevState == DEV_CLOSED) {
        UT_ErrorLog(0, "VDL_AssignMAC: Device is not up\r\n");
        return VDL_ERR_DEVICE_NOT_UP;
    }
    if (d->ucDevState == DEV_MAC_ASSIGNED) {
        UT_ErrorLog(0, "VDL_AssignMAC: MAAS already done \r\n");
        return VDL_ERR_MAAS_STATE;
    }
    if (d->ucDevState == DEV_UP) {
        UT_ErrorLog(0, "VDL_AssignMAC: Device already booted\r\n");
        return VDL_ERR_DEVICE_STATE;
    }
    return periph_request(&d->stSupvChnl, devId, 1, VCORE_AssignBootMAC, nullptr, vreq, nullptr);
}

// State 1 resets the device and sends the assignment, states 2 and 3 check the answer and then
// write and read back one word, and state 4 checks the last answer. A return of 0 with the request
// still open means an answer is awaited.
i32 VCORE_AssignBootMAC(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to VCORE_AssignBootMAC");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_AssignBootMAC");
    if (!req) return VDL_ERR_INVALID_STATE;
    i32 st = 0;
    bool done = false;
    switch (req->usReqState) {
    case 1:
        GTL_Reset(ch->pstDevice->uiDevId);
        VDL_TRACE(1, 2, "VCORE_Boot: Sending MASS assign\r\n");
        st = VCORE_MassAssign(ch);
        done = st != 0;
        break;
    case 2:
        if (check_ack(ch, msg) != 0) {
            st = VDL_ERR_MAAS_ASSIGN;
            done = true;
            break;
        }
        st = VCORE_WordWrite(ch, 0x100DE344, 0x10);
        done = st != 0;
        break;
    case 3:
        if (check_ack(ch, msg) != 0) {
            st = VDL_ERR_MAAS_ASSIGN;
            done = true;
            break;
        }
        // Only the acknowledgement of this read is checked in the next state; the word read is not
        // compared with the one written.
        st = VCORE_WordRead(ch, 0x100DE344);
        done = st != 0;
        break;
    case 4:
        st = check_ack(ch, msg);
        done = true;
        break;
    default:
        return 0;
    }
    if (!done) return 0;
    ch->pstDevice->ucDevState = st == 0 ? DEV_MAC_ASSIGNED : DEV_NOT_BOOTED;
    VDL_TRACE(1, 1, "VCORE_AssignBootMAC Completing req (state=%d status=%d conn=%u)\r\n", ch->pstDevice->ucDevState,
              st, ch->uiConnId);
    return periph_complete(ch, req, st);
}

// Checks the device and queues the boot. The image is copied, so the caller's buffer need not
// outlive this call.
i32 VDL_BootDevice(u32 devId, const u8 *image, u32 size, SVdlRequest *vreq)
{
    VDL_CHECK_INIT("VDL_BootDevice");
    VDL_TRACE(0, 1, "Entered VDL_BootDevice (Image Size = %u)\r\n", size);
    if (!image || size == 0) {
        UT_ErrorLog(0, "MSP image buffer is NULL\r\n");
        return VDL_ERR_NULL_POINTER;
    }
    SDevice *d = DMGR_GetDevice(devId);
    if (!d) {
        UT_ErrorLog(0, "Invalid device id\r\n");
        return VDL_ERR_INVALID_DEVID;
    }
    if (d->ucDevState == DEV_CLOSED) {
        UT_ErrorLog(0, "VDL_BootDevice: Device is not up\r\n");
        return VDL_ERR_DEVICE_NOT_UP;
    }
    // Interface type 0 can boot only straight after a successful MAC assignment; the other types
    // have no such step.
    if (d->ucItfType == 0 && d->ucDevState != DEV_MAC_ASSIGNED) {
        UT_ErrorLog(0, "VDL_BootDevice: MAAS assign not done\r\n");
        return VDL_ERR_MAAS_STATE;
    }
    if (d->ucDevState == DEV_UP) {
        UT_ErrorLog(0, "VDL_BootDevice: Device already booted\r\n");
        return VDL_ERR_DEVICE_STATE;
    }
    // The descriptor and the library's copy of the image in one block.
    SImageDesc *desc = (u64)size + sizeof(SImageDesc) <= 0xFFFFFFFFu
                           ? (SImageDesc *)malloc(sizeof(SImageDesc) + size)
                           : nullptr;
    // Reached both when memory is short and when image plus descriptor would not fit a 32-bit
    // size.
    if (!desc) {
        UT_ErrorLog(0, "No memory avilable\r\n");
        return VDL_ERR_NOMEM;
    }
    desc->uiSize = size;
    desc->pucImage = (u8 *)(desc + 1);
    std::memcpy(desc->pucImage, image, size);
    i32 r = periph_request(&d->stSupvChnl, devId, 1, VCORE_BootDevice, desc, vreq, nullptr);
    VDL_TRACE(0, 1, "Exiting VDL_BootDevice Status = %d\r\n", r);
    return r;
}

namespace {

// One call of the boot's state machine: the answer that came (checked at
// most once; a step gone on to at once has none) and the status of the
// last command.
struct BootRun {
    SChnl *ch;
    SVdlReq *req;
    SBootProgress *b;
    const u8 *img;
    u8 t;          // interface type
    u8 devType;
    SGtlMsg *msg;
    // check() clears this after use, while msg keeps the same answer for steps that read its
    // contents.
    SGtlMsg *ans;
    i32 st;
    bool moved;    // the step went on to the next one at once

    // Without a pending answer it reports success, so a step entered through on() passes straight
    // through. A failure is left in st for the caller.
    bool check()
    {
        if (!ans) return true;
        st = check_ack(ch, ans);
        ans = nullptr;
        return st == 0;
    }
    i32 finish(i32 status) { return boot_finish(ch, req, status); }
    // A command went out: wait for its answer, or end on its failure.
    i32 sent() { return st ? finish(st) : 0; }
    // Continues with another step in the same call, without waiting for an answer. The returned 0
    // is not used, because the loop in VCORE_BootDevice looks at moved first.
    i32 on(u16 step)
    {
        req->usReqState = step;
        moved = true;
        return 0;
    }
};

i32 boot_clock(BootRun &r)
{
    // Type 2 arrives here with the answer to its PHY id assignment; the other types come directly
    // from the launch and have nothing to check.
    if (r.t == 2) {
        if (!r.check()) return r.finish(VDL_ERR_PHYID_ASSIGN);
        r.st = VCORE_POSSetPLL(r.ch);
    } else {
        r.st = VCORE_BRMSetClock(r.ch);
    }
    return r.sent();
}

i32 boot_clock_mode(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    // Type 2 has no clock-mode command. Its PLL answer has just been checked, so the SDRAM step
    // can follow at once.
    if (r.t == 2) return r.on(4);
    r.st = VCORE_BRMArmSetClkMode(r.ch);
    return r.sent();
}

i32 boot_sdram(BootRun &r)
{
    if (r.t != 2 && !r.check()) return r.finish(r.st);
    r.st = r.t == 2 ? VCORE_POSSetSDRAM(r.ch) : VCORE_BRMSetSdramParam(r.ch);
    return r.sent();
}

i32 boot_sdram2(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    // The interface types part here: type 2 goes to the code load, type 1 sends a second SDRAM
    // command, and type 0 sends its chip-select command now.
    if (r.t == 2) return r.on(8);
    if (r.t == 1) {
        r.st = VCORE_BRMSetSdramParam2(r.ch);
    } else {
        r.st = VCORE_BRMSetCSParam(r.ch);
        // The answer raises this to 7, which skips boot_chip_select, since that command has
        // already gone out.
        r.req->usReqState = 6;   // its answer at step 7
    }
    return r.sent();
}

i32 boot_chip_select(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    r.st = VCORE_BRMSetCSParam(r.ch);
    return r.sent();
}

i32 boot_code_fill(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    if (r.t != 1) return r.on(8);
    // The length is given in two-byte units, rounded up: 5 bytes of code make 3 units.
    r.st = VCORE_SendBRMZeroFill(r.ch, r.b->uiCodeLoadAddr, ((u32)r.b->iCodeBytesToLoad + 1) / 2);
    return r.sent();
}

i32 boot_code(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    SBootProgress *b = r.b;
    // Returns here for each chunk until none is left. An image with no code sends nothing and goes
    // straight to step 9.
    if (send_chunk(r.ch, r.req, r.img, &b->iCodeBytesToLoad, &b->uiCodeLoadAddr, &b->uiCodeImageOffset, &r.st))
        return r.sent();
    return r.on(9);
}

i32 boot_data_fill(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    if (r.t != 1) return r.on(10);
    r.st = VCORE_SendBRMZeroFill(r.ch, r.b->uiDataLoadAddr, ((u32)r.b->iDataBytesToLoad + 1) / 2);
    return r.sent();
}

i32 boot_data(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    SBootProgress *b = r.b;
    if (send_chunk(r.ch, r.req, r.img, &b->iDataBytesToLoad, &b->uiDataLoadAddr, &b->uiDataImageOffset, &r.st))
        return r.sent();
    return r.on(11);
}

i32 boot_areas(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    if (send_area_chunk(r.ch, r.req, r.img, r.b, &r.st)) return r.sent();
    return r.on(12);
}

i32 boot_mem_fill(BootRun &r)
{
    if (!r.check()) return r.finish(r.st);
    if (r.t != 2) return r.on(13);
    const u32 w5 = hdr_word(r.img, 5), w6 = hdr_word(r.img, 6), w8 = hdr_word(r.img, 8), w10 = hdr_word(r.img, 10);
    // The filled range starts right behind code and data, at word 10 + word 5 + word 6, and word 8
    // gives its length.
    r.st = VCORE_POSMemFill(r.ch, w10 + w5 + w6, w8, 0);
    return r.sent();
}

i32 boot_checksum(BootRun &r)
{
    if (r.t == 2) {
        if (!r.check()) return r.finish(r.st);
        r.st = VCORE_POSChksum(r.ch, r.b->uiCheckSum);
        return r.sent();
    }
    // Type 1 and device type 1 run the checksum command; other type 0 devices go directly to the
    // start. The answer to the previous command was already checked in boot_mem_fill.
    if (r.t == 1 || r.devType == 1) {
        r.st = VCORE_RunCheckSum(r.ch, r.b->uiCheckSum);
        return r.sent();
    }
    return r.on(14);
}

i32 boot_start(BootRun &r)
{
    // Word 3 is an offset from the load address in word 10: 0x40 and 0x1000 give an entry at
    // 0x1040.
    const u32 entry = hdr_word(r.img, 3) + hdr_word(r.img, 10);
    if (r.t == 2) {
        if (!r.check()) return r.finish(r.st);
        r.st = VCORE_POSProgStart(r.ch, entry);
        return r.sent();
    }
    if (r.t == 1 || r.devType == 1) {
        // The checksum answer's result word must be non-zero.
        const u32 at = r.t == 1 ? 6 : 8;
        // The order matters: the acknowledgement and the length are checked before the result word
        // is read, which lies at byte 6 for type 1 and at byte 8 for type 0.
        const bool sumOk = r.check() && r.msg->uiFifoLen >= at + 2 && msp_word(r.msg, at) != 0;
        if (!sumOk) {
            if (r.t == 0) UT_ErrorLog(1, "VCORE_BootDevice: FRM Checksum Failed Status -> %d\r\n", r.st);
            return r.finish(VDL_ERR_CHECKSUM);
        }
    }
    r.st = VCORE_RunMsp(r.ch, entry);
    if (r.st != 0) return r.finish(r.st);
    // Type 1 skips the acknowledgement step, so the next message is taken as the firmware's own
    // indication.
    if (r.t == 1) r.req->usReqState = 15;   // its answer at step 16
    return 0;
}

i32 boot_await_ready(BootRun &r)
{
    if (!r.check()) return r.finish(VDL_ERR_BOOT_STEP);
    // The response timer now waits for the firmware's indication.
    SChnl *ch = r.ch;
    // The sequence semaphore is held while the expected class and the timer change together. Class
    // 3 is the one boot_ready checks for. The timer is armed so that firmware which stays silent
    // runs into VCORE_RespTimeoutHdlr.
    UT_SemWait(ch->SeqSem, -2);
    ch->ucLastClass = 3;
    ch->usLastFc = 0;
    ch->ucTimerArmed = 1;
    UT_StartTimer(ch->pstRespTimer, (i32)vdl_config().uiRespTimeout, VCORE_RespTimeoutHdlr, ch);
    UT_SemPost(ch->SeqSem);
    return 0;
}

// The indication must carry 0xFFFF in the word at byte 8, so it is at least 10 bytes long. Only
// this path ends with status 0 and puts the device in DEV_UP.
i32 boot_ready(BootRun &r)
{
    if (VCORE_CheckStatus(r.msg, 0xFFFF, 3, 0xD4, 0) != 0) return r.finish(VDL_ERR_BOOT);
    const u16 v = msp_word(r.msg, 8);
    if (r.msg->uiFifoLen < 10 || v != 0xFFFF) {
        UT_ErrorLog(1, "Supervisor Ready returned an error %d\r\n", v);
        return r.finish(VDL_ERR_BOOT);
    }
    return r.finish(0);
}

// The steps after the launch, by request state; the state of a step that
// waits for an answer is raised when the answer comes.
using BootStep = i32 (*)(BootRun &);
// The position is the state number, so inserting a step shifts the numbers used in on() and in the
// direct assignments to usReqState. States 0 and 1 have no entry; the launch is handled by
// VCORE_BootDevice itself.
constexpr BootStep k_boot_steps[] = {
    nullptr,          nullptr,        boot_clock,     boot_clock_mode, boot_sdram,    boot_sdram2,
    boot_chip_select, boot_code_fill, boot_code,      boot_data_fill,  boot_data,     boot_areas,
    boot_mem_fill,    boot_checksum,  boot_start,     boot_await_ready, boot_ready,
};

} // namespace

i32 VCORE_BootDevice(SChnl *ch, SGtlMsg *msg)
{
    if (!ch) {
        UT_ErrorLog(1, "Invalid ChnlId Passed to VCORE_BootDevice");
        return VDL_ERR_INVALID_PARAM;
    }
    SVdlReq *req = VCORE_TakeFrontRequest(ch, "VCORE_BootDevice");
    if (!req) return VDL_ERR_INVALID_STATE;
    // Only the launch runs without an answer; the later states exist to handle one.
    if (req->usReqState != 1 && !msg) return VDL_ERR_INVALID_PARAM;
    BootRun r{ch, req, (SBootProgress *)req->pvHdlrData, nullptr, itf(ch), ch->pstDevice->ucDevType, msg, msg, 0,
              false};
    if (req->usReqState == 1) {
        r.st = launch(ch, req, &r.b);
        if (r.st != 0) return r.finish(r.st);
        // Type 2 stays in state 1 until its PHY id answer raises it to 2. The others are set to 2
        // and enter the loop in this same call.
        if (r.t == 2) {
            VDL_TRACE(1, 2, "VCORE_Boot: Sending PHYID assign\r\n");
            r.st = VCORE_POSPhyIdAssign(ch);
            return r.sent();
        }
        req->usReqState = 2;
    }
    const SImageDesc *desc = (const SImageDesc *)req->pvUserData;
    if (!r.b || !desc) return r.finish(VDL_ERR_INVALID_PARAM);
    r.img = desc->pucImage;
    for (;;) {
        const u16 s = req->usReqState;
        if (s >= sizeof k_boot_steps / sizeof k_boot_steps[0] || !k_boot_steps[s]) return 0;
        r.moved = false;
        const i32 res = k_boot_steps[s](r);
        // Runs on only while a step has moved to another. Otherwise a command is waiting for its
        // answer or the request is complete, and r must not be used further.
        if (!r.moved) return res;
    }
}
