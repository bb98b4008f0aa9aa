// Boot-loader commands (class 4, the boot loader's own byte order) and the
// caller-id and loopback channel commands.
#include "dsp/mspcmds/periph_cmds.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/bytes.h"

namespace {

// Turns each call into a zeroed byte frame and passes it to VCORE_SendMSPReq, whose status goes
// back to the caller. Boot commands put a class-and-code word at offset 2 and parameters from
// offset 6, through boot_cmd, boot_cmd_alloc or pos_cmd, which all end in send_boot. The interface
// type selects the byte order and which commands are allowed; a missing device counts as type 0.
// Channel commands use Chan instead, with parameters from offset 8.
u8 itf_of(const SChnl *supv) { return supv->pstDevice ? supv->pstDevice->ucItfType : 0; }

// A word of a boot-loader command: high byte first when swapped.
void put_word(u8 *p, u16 v, bool swap)
{
    if (swap) {
        p[0] = (u8)(v >> 8);
        p[1] = (u8)v;
    } else {
        p[0] = (u8)v;
        p[1] = (u8)(v >> 8);
    }
}

// The frame is only lent: callers build it on the stack or free it right after this returns, so
// nothing may use pucFifo once the call is over.
i32 send_boot(SChnl *supv, u8 *f, u32 size)
{
    SGtlMsg m{};
    m.usTypeFlags = 2;
    m.usChnlId = 0;
    m.usFifoSize = (u16)size;
    m.uiFifoLen = size;
    m.pucFifo = f;
    return VCORE_SendMSPReq(supv, &m);
}

// Header words and parameter words; swapped on the Ethernet interface, or
// always when bigEndian is set.
i32 boot_cmd(SChnl *supv, u8 code, std::initializer_list<u16> words, bool bigEndian = false)
{
    // Room for 21 parameter words after the 6 leading bytes, with no check on the count. The
    // longest list here, the 7 words of VCORE_MassAssign, makes a 20-byte frame.
    u8 f[48] = {};
    const bool swap = bigEndian || itf_of(supv) == 0;
    // Code 0x1B becomes 0x041B, stored as 04 1B when swapped and 1B 04 otherwise. The bytes around
    // it stay zero.
    put_word(f + 2, (u16)(0x0400 | code), swap);
    u32 off = 6;
    for (u16 w : words) {
        put_word(f + off, w, swap);
        off += 2;
    }
    return send_boot(supv, f, off);
}

// The same with an allocated buffer (download, zero fill, reads, checksum).
i32 boot_cmd_alloc(SChnl *supv, u8 code, std::initializer_list<u16> words, const u8 *data = nullptr,
                   u32 dataLen = 0)
{
    const u32 size = 6 + 2 * (u32)words.size() + dataLen;
    u8 *f = (u8 *)calloc(1, size + 1);
    if (!f) return VDL_ERR_NOMEM;
    const bool swap = itf_of(supv) == 0;
    put_word(f + 2, (u16)(0x0400 | code), swap);
    u32 off = 6;
    for (u16 w : words) {
        put_word(f + off, w, swap);
        off += 2;
    }
    // The data goes as it lies in the image, whole 16-bit words only.
    if (data && dataLen) std::memcpy(f + off, data, dataLen & ~1u);
    i32 r = send_boot(supv, f, size);
    free(f);
    return r;
}

i32 invalid_itf(const char *name)
{
    UT_ErrorLog(1, "%s: Invalid Interface type\r\n", name);
    return VDL_ERR_INVALID_STATE;
}

u16 hi(u32 v) { return (u16)(v >> 16); }
u16 lo(u32 v) { return (u16)v; }

// Parallel-bus command: zero word, operation code and u32 operands, all in
// host order.
i32 pos_cmd(SChnl *supv, const char *name, u32 op, std::initializer_list<u32> operands, const u8 *data = nullptr,
            u32 dataLen = 0)
{
    // Checked before the allocation, so a wrong interface costs nothing and the log carries the
    // calling command's name.
    if (itf_of(supv) != 2) return invalid_itf(name);
    // The operation code sits at offset 8 and operands start at 12, so one operand gives 16 bytes
    // and two operands with 1000 data bytes give 1020.
    const u32 size = 6 + 2 + 4 + 4 * (u32)operands.size() + dataLen;
    u8 *f = (u8 *)calloc(1, size);
    if (!f) return VDL_ERR_NOMEM;
    put_word(f + 2, 0x0414, false);
    put_le32(f + 8, op);
    u32 off = 12;
    for (u32 v : operands) {
        put_le32(f + off, v);
        off += 4;
    }
    if (data && dataLen) std::memcpy(f + off, data, dataLen);
    i32 r = send_boot(supv, f, size);
    free(f);
    return r;
}

// A channel command in a buffer of its own, sent at once.
struct Chan {
    // A u8 length cannot exceed 255, so a frame of any declared length fits. Zero filling lets
    // callers leave gaps unwritten.
    u8 f[260] = {};
    SGtlMsg m{};
    Chan(SChnl *ch, u16 fc, u8 len)
    {
        m.pucFifo = f;
        VCORE_SetupCmdMsg(&m, ch->usMSPChnlId, 2, 0, fc, len);
    }
    void w(u32 off, u16 v) { msp_put16(f + off, v); }
};

// Reads the first byte as the high one: bytes 12 34 give 0x1234, whereas pair(0x12, 0x34) gives
// 0x3412.
u16 swapped16(const u8 *p) { return (u16)(p[0] << 8 | p[1]); }
u16 pair(u8 low, u8 high) { return (u16)(low | high << 8); }

} // namespace

// --------------------------------------------------------- boot loader
i32 VCORE_MassAssign(SChnl *supv)
{
    if (itf_of(supv) != 0) return invalid_itf("VCORE_MassAssign");
    const SCmoeDevInfo *inf = (const SCmoeDevInfo *)supv->pstDevice->pvItfData;
    if (!inf) return VDL_ERR_INVALID_STATE;
    const u8 *d = inf->aucDevMac, *h = inf->aucHostMac;
    // Each pair puts the earlier address byte in the high half, and big-endian output then writes
    // it first, so both addresses leave in their stored order.
    return boot_cmd(supv, 0x1B,
                    {pair(d[1], d[0]), pair(d[3], d[2]), pair(d[5], d[4]), pair(h[1], h[0]), pair(h[3], h[2]),
                     pair(h[5], h[4]), 0x889B},
                    true);
}

i32 VCORE_BRMSetClock(SChnl *supv)
{
    const u8 t = itf_of(supv);
    // Both branches yield the same two bytes: 0x1400 swapped is 14 00, and 20 unswapped is also 14
    // 00.
    if (t == 0) return boot_cmd(supv, 0x0C, {0x1400});
    if (t == 1) return boot_cmd(supv, 0x0C, {20});
    return invalid_itf("VCORE_BRMSetClock");
}

i32 VCORE_BRMArmSetClkMode(SChnl *supv) { return boot_cmd(supv, 0x15, {3}); }

i32 VCORE_BRMSetSdramParam(SChnl *supv)
{
    const u8 t = itf_of(supv);
    // Type 1 takes just three words here; the 10 that type 0 appends goes out separately through
    // VCORE_BRMSetSdramParam2.
    if (t == 1) return boot_cmd(supv, 0x0D, {0xD2DB, 0x00EA, 0x079E});
    if (t == 0) return boot_cmd(supv, 0x0D, {0xD2DB, 0x00EA, 0x079E, 10, 0});
    return boot_cmd(supv, 0x0D, {0xD2DB, 0x00EA, 0x079E, 0, 0});
}

i32 VCORE_BRMSetSdramParam2(SChnl *supv)
{
    if (itf_of(supv) != 1) return invalid_itf("VCORE_BRMSetSdramParam2");
    return boot_cmd(supv, 0x0E, {10, 0, 0});
}

i32 VCORE_BRMSetCSParam(SChnl *supv) { return boot_cmd(supv, 0x0F, {0, 0, 12}); }

i32 VCORE_CsmDownload(SChnl *supv, const u8 *data, u32 len, u32 addr)
{
    // The address is split high half first, 0x00123456 becoming 0x0012 and 0x3456. The count word
    // keeps only 16 bits, so len must stay below 65536.
    return boot_cmd_alloc(supv, 0x05, {hi(addr), lo(addr), (u16)len}, data, len);
}

i32 VCORE_SendBRMZeroFill(SChnl *supv, u32 addr, u32 words)
{
    // The low address half comes first here, unlike in the download and read commands.
    return boot_cmd_alloc(supv, 0x08, {lo(addr), hi(addr), (u16)words});
}

i32 VCORE_BRMFifoRead(SChnl *supv, u32 addr, u32 bytes)
{
    return boot_cmd_alloc(supv, 0x04, {hi(addr), lo(addr), (u16)bytes});
}

i32 VCORE_DwordWrite(SChnl *supv, u32 addr, u32 value)
{
    return boot_cmd(supv, 0x17, {hi(addr), lo(addr), hi(value), lo(value), 0});
}

// Shares code 0x17 with VCORE_DwordWrite but stops after the address and a zero word, 12 bytes
// against 16; the value travels on its own under code 0x18.
i32 VCORE_BRMDwordWriteAddr(SChnl *supv, u32 addr) { return boot_cmd(supv, 0x17, {hi(addr), lo(addr), 0}); }

i32 VCORE_BRMDwordWriteData(SChnl *supv, u32 value) { return boot_cmd(supv, 0x18, {hi(value), lo(value), 0}); }

i32 VCORE_WordWrite(SChnl *supv, u32 addr, u16 value) { return boot_cmd(supv, 0x0B, {hi(addr), lo(addr), value}); }

i32 VCORE_WordRead(SChnl *supv, u32 addr) { return boot_cmd(supv, 0x0A, {hi(addr), lo(addr), 0}); }

i32 VCORE_RunCheckSum(SChnl *supv, u32 sum) { return boot_cmd_alloc(supv, 0x10, {hi(sum), lo(sum)}); }

i32 VCORE_RunMsp(SChnl *supv, u32 start) { return boot_cmd(supv, 0x06, {hi(start), lo(start)}); }

i32 VCORE_POSPhyIdAssign(SChnl *supv)
{
    // Must come before the read below, because pvItfData is taken as bytes only for type 2. A null
    // block then means id 0.
    if (itf_of(supv) != 2) return invalid_itf("VCORE_POSPhyIdAssign");
    const u8 *inf = (const u8 *)supv->pstDevice->pvItfData;
    const u32 phy = inf ? inf[0] : 0;
    if (phy > 30) {
        UT_ErrorLog(1, "VCORE_POSPhyIdAssign: Invalid Phy Id(%lu). Valid range is 0 to 30\r\n", (unsigned long)phy);
        return VDL_ERR_INVALID_STATE;
    }
    return pos_cmd(supv, "VCORE_POSPhyIdAssign", 1, {phy});
}

i32 VCORE_POSSetPLL(SChnl *supv) { return pos_cmd(supv, "VCORE_POSSetPLL", 2, {25}); }

i32 VCORE_POSSetSDRAM(SChnl *supv)
{
    return pos_cmd(supv, "VCORE_POSSetSDRAM", 3, {0xD2DB, 42, 1950, 0, 0, 12});
}

i32 VCORE_POSProgStart(SChnl *supv, u32 start) { return pos_cmd(supv, "VCORE_POSProgStart", 6, {start}); }

i32 VCORE_POSChksum(SChnl *supv, u32 sum) { return pos_cmd(supv, "VCORE_POSChksum", 7, {sum}); }

i32 VCORE_POSMemFill(SChnl *supv, u32 addr, u32 len, u32 value)
{
    return pos_cmd(supv, "VCORE_POSMemFill", 8, {addr, len, value});
}

i32 VCORE_POSDownload(SChnl *supv, const u8 *data, u32 len, u32 addr)
{
    // The count operand is cut to 16 bits while all len bytes are copied, so the two agree only
    // for blocks below 65536 bytes.
    return pos_cmd(supv, "VCORE_POSDownload", 9, {addr, len & 0xFFFF}, data, len);
}

i32 VCORE_POSMemRead(SChnl *supv, u32 addr, u32 len)
{
    return pos_cmd(supv, "VCORE_POSMemRead", 10, {addr, len & 0xFFFF});
}

// ----------------------------------------------------------- caller ID
i32 VCORE_CNDSetp(SChnl *ch, const SCidGenBlock *blk)
{
    if (!ch || !blk) return VDL_ERR_INVALID_PARAM;
    const u8 *R = blk->aucData, *A = R + 260, *B = R + 272;
    // These ranges are checked before anything is built, so a rejected block sends nothing. The
    // two 16-bit limits use msp_get16, while the frame later carries those bytes exchanged.
    if (R[0] > 1 || R[1] > 1 || R[2] == 0 || A[1] > 1 || A[2] > 2 || A[6] > 1 || B[1] > 1 || B[2] > 3 ||
        B[18] > 40 || msp_get16(B + 20) > 4000 || B[23] > 1 || msp_get16(B + 24) > 630)
        return VDL_ERR_INVALID_PARAM;
    // B[26] alone decides whether the tone block is used: when set, a null pointer is an error,
    // and when clear, the pointer is ignored.
    const u8 *P = B[26] ? blk->pucAlertTone : nullptr;
    if (B[26] && (!P || P[0] > 1 || P[12] > 3 || P[13] > 1 || P[15] > 4)) return VDL_ERR_INVALID_PARAM;
    Chan k(ch, 0x803A, P ? 86 : 50);
    // Words such as 0x0801 open a group: the high byte is the number of bytes that follow in it,
    // the low byte its number. Here 8 covers four words. Pairs like (A[2], A[5]) and (A[4], A[6])
    // exchange bytes 4 and 5 and skip byte 3. The 21 words fill offsets 8 to 49, matching the
    // length of 50.
    const u16 w[] = {0x0801, pair(A[0], A[1]), pair(A[2], A[5]), pair(A[4], A[6]), swapped16(A + 8),
                     0x0602, pair(B[0], B[1]), pair(B[2], B[5]), B[4], 0x0A03, swapped16(B + 6), swapped16(B + 8),
                     pair(B[10], B[13]), pair(B[12], B[15]), B[14], 0x0A04, pair(B[16], B[17]),
                     pair(B[18], B[21]), pair(B[20], B[22]), pair(B[23], B[25]), B[24]};
    u32 off = 8;
    for (u16 v : w) {
        k.w(off, v);
        off += 2;
    }
    if (P) {
        k.w(50, 0x2205);
        // The range checks keep these fields from overlapping: P[0]=1, P[12]=2, P[13]=1 and
        // P[14]=5 give 0x050D.
        k.w(52, (u16)(P[0] | P[12] << 1 | P[13] << 3 | P[14] << 8));
        // Fills offsets 54 to 61; 62 to 67 and 80 to 83 stay zero from the Chan buffer. The last
        // word at 84 completes the 86 bytes.
        for (u32 i = 0; i < 4; i++) k.w(54 + 2 * i, msp_get16(P + 4 + 2 * i));
        for (u32 i = 0; i < 6; i++) k.w(68 + 2 * i, msp_get16(P + 16 + 2 * i));
        k.w(84, B[27]);
    }
    return VCORE_SendMSPReq(ch, &k.m);
}

i32 VCORE_CNDOnOffGen(SChnl *ch, const SCidGenBlock *blk)
{
    if (!ch || !blk) return VDL_ERR_INVALID_PARAM;
    const u8 *R = blk->aucData;
    const u8 mode = R[0], L = R[2];
    // The bytes from parameter word 1 on: the second byte first when the
    // mode is set, then the message; the length byte must hold them all.
    const u32 n = (mode ? 1u : 0u) + L;
    // Leaves room for a message of 247 bytes without the mode byte or 246 with it. Mode 1 and
    // length 10 give n = 11 and a frame of 19 bytes.
    if (8 + n > 255) return VDL_ERR_INVALID_PARAM;
    Chan k(ch, mode ? 0x8039 : 0x803B, (u8)(8 + n));
    u32 off = 8;
    if (mode) k.f[off++] = R[1];
    std::memcpy(k.f + off, R + 3, L);
    return VCORE_SendMSPReq(ch, &k.m);
}

i32 VCORE_CIDDetectionSetp(SChnl *ch, const u8 *R)
{
    if (!ch || !R) return VDL_ERR_INVALID_PARAM;
    Chan k(ch, 0x80AE, 42);
    // Uses the same group words as VCORE_CNDSetp, so adding a word means raising its group's high
    // byte and the total too: 17 words after 8 bytes make 42.
    const u16 w[] = {0x0201, pair(R[0], R[1]), 0x0602, pair(R[4], R[7]), pair(R[6], R[9]), R[8],
                     0x0403, swapped16(R + 12), swapped16(R + 14), 0x0204, swapped16(R + 16), 0x0605,
                     pair(R[20], R[21]), pair(R[22], R[25]), R[24], 0x0206, R[28]};
    u32 off = 8;
    for (u16 v : w) {
        k.w(off, v);
        off += 2;
    }
    return VCORE_SendMSPReq(ch, &k.m);
}

// ------------------------------------------------------------ loopback
i32 VCORE_VoIPLoopback(SChnl *ch, u16 partner, u8 type)
{
    // Only types 5 and 6 name a partner, which lengthens the frame from 10 to 12 bytes; for other
    // types the argument is ignored.
    const bool pairType = type == 5 || type == 6;
    Chan k(ch, 0x8012, pairType ? 12 : 10);
    // Types 8, 9 and 10 all go out as 0, so the frame does not tell them apart.
    k.w(8, (type == 8 || type == 9 || type == 10) ? 0 : type);
    if (pairType) k.w(10, partner);
    return VCORE_SendMSPReq(ch, &k.m);
}

i32 VCORE_ThcModeEnable(SChnl *ch)
{
    // Length 8 is the header alone, with no parameters. ch must not be null, as Chan reads its
    // channel id.
    Chan k(ch, 0x9201, 8);
    return VCORE_SendMSPReq(ch, &k.m);
}

i32 VCORE_ThcRedirectRx(SChnl *ch, u16 timeSlot)
{
    Chan k(ch, 0x9200, 10);
    k.w(8, timeSlot);
    return VCORE_SendMSPReq(ch, &k.m);
}
