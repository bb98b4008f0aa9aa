// MSP command builders. Parameter words are u16 in host order; bytes that
// travel in network order (addresses, header images) are stored so that
// they lie in the command in that order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/netident.h"
#include "dsp/mspcmds/mspcmds.h"

// Builds the binary commands sent to the DSP and reads some of them back. A builder checks its
// arguments, lets Cmd zero the buffer and write the header, packs its parameters and calls go(),
// which sends the command or appends it to the caller's multi-command message. VCORE_SendData and
// VCORE_SendDataInd assemble their messages without Cmd. VCORE_ExtractVoIPParams reverses the
// packing into SVoipParams, so its bit positions must change together with those of the builders.
// Values out of range give VDL_ERR_INVALID_PARAM, while a failed MSP_ASSERT aborts the process.
#define MSP_ASSERT(cond, name)                                                         \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "mspcmds:%d: %s: assertion '%s' failed\n", __LINE__, name, #cond); \
            abort();                                                                   \
        }                                                                              \
    } while (0)

namespace {

enum { MAX_CMD = 256 };

// Rounds up to a multiple of four, so commands in a shared message start on 4-byte boundaries: 10
// becomes 12, and 12 stays 12.
u32 padded(u32 len) { return (len + 3) & ~3u; }

// One command in the caller's multi-command message or sent at once.
struct Cmd {
    SChnl *ch;
    SGtlMsg *multi;
    // Enough for the largest length a one-byte field can hold, 255, which pads to 256.
    u8 own[MAX_CMD + 8];
    // Points into own or into the multi message. A copied Cmd would still point at the buffer of
    // the first, so the object must stay where it was built.
    u8 *c;
    SGtlMsg m{};
    u32 len;

    // The default id 0xFFFE stands for the channel's own id; another value, such as 0xFFFF, is
    // used as given. With a multi message the caller must have left room for the padded length, as
    // no size is checked here.
    Cmd(SChnl *chnl, SGtlMsg *mm, u8 cls, u16 fc, u32 length, u8 type = 0, u16 chnlId = 0xFFFE)
        : ch(chnl), multi(mm), len(length)
    {
        std::memset(own, 0, sizeof own);
        c = own;
        // Appends after what is already there: with usFifoSize at 12, the new command starts at
        // byte 12.
        if (multi) c = multi->pucFifo + multi->usFifoSize;
        m.pucFifo = c;
        // Clears the padding along with the command, so builders may leave reserved words
        // unwritten. It has to come before the header is set up.
        std::memset(c, 0, padded(len));
        VCORE_SetupCmdMsg(&m, chnlId == 0xFFFE ? ch->usMSPChnlId : chnlId, cls, type, fc, (u8)len);
    }
    // Word 1 is the first parameter, at bytes 8 and 9; thus a command of length 10 carries one
    // word.
    void w(u32 idx, u16 v) { msp_put16(c + 6 + 2 * idx, v); }
    // Counts bytes from the start of the command, header included, unlike w().
    void b(u32 off, u8 v) { c[off] = v; }
    i32 go()
    {
        if (!multi) return VCORE_SendMSPReq(ch, &m);
        // Grows by the padded length: a 22-byte command added at 12 moves the size to 36.
        u16 before = multi->usFifoSize;
        // Copied before the sequence byte is placed, because the FIFO flag tested there decides
        // its position.
        multi->usTypeFlags = m.usTypeFlags;
        multi->usChnlId = m.usChnlId;
        multi->usReserved = m.usReserved;
        multi->usFifoSize = (u16)(before + padded(len));
        multi->uiFifoLen = multi->usFifoSize;
        UT_SemWait(ch->SeqSem, -2);
        // Goes into the first command of the message, not into the one just added, and takes the
        // channel's current index under SeqSem.
        multi->pucFifo[(multi->usTypeFlags & GTL_MSG_FIFO) ? 1 : 0] = ch->ucSeqIdx;
        UT_SemPost(ch->SeqSem);
        return 0;
    }
};

// Both ends of the range are included.
bool bits01(const u8 *p, u32 from, u32 to)
{
    for (u32 i = from; i <= to; i++)
        if (p[i] > 1) return false;
    return true;
}

} // namespace

i32 VCORE_VoipVopena(SChnl *ch, const SVopena *p, SGtlMsg *multi)
{
    MSP_ASSERT(ch && p, "VCORE_VoipVopena");
    if (p->uVoiceOperation > 10) return VDL_ERR_INVALID_PARAM;
    const u32 op = p->uVoiceOperation;
    // Operations 0, 2 and 10 skip the header checks, so turning voice off works whatever the RTP
    // fields hold.
    if (op != 0 && op != 2 && op != 10) {
        // The limit of 2 on the CC count also keeps the loop below inside the CSRC values that the
        // command has room for.
        if (p->uRtpHeaderV > 3 || p->uRtpHeaderP > 1 || p->uRtpHeaderX > 1 || p->uRtpHeaderCC > 2 ||
            p->uRtpHeaderPT > 127)
            return VDL_ERR_INVALID_PARAM;
    }
    u32 len = 10;
    // Eight header bytes, two for the operation and a 12-byte RTP header make 22, plus four for
    // each CSRC: two of them give 30.
    if (op == 1) len = 22 + 4 * p->uRtpHeaderCC;
    Cmd k(ch, multi, 2, 0x8000, len);
    k.w(1, (u16)op);
    if (op == 1) {
        u8 *h = k.c + 10;
        // The first RTP byte: version 2 with one CSRC and no padding or extension gives 0x81.
        h[0] = (u8)(p->uRtpHeaderV << 6 | p->uRtpHeaderP << 5 | p->uRtpHeaderX << 4 | p->uRtpHeaderCC);
        // A payload type of at most 127 leaves the marker bit at zero.
        h[1] = (u8)p->uRtpHeaderPT;
        // sequence number and timestamp 0
        for (int i = 0; i < 4; i++) h[8 + i] = (u8)(p->uSSRC >> (24 - 8 * i));
        for (u32 n = 0; n < p->uRtpHeaderCC; n++)
            for (int i = 0; i < 4; i++) h[12 + 4 * n + i] = (u8)(p->auCSRC[n] >> (24 - 8 * i));
    }
    return k.go();
}

// Takes one byte per option and packs them into two words, followed by a 16-bit value from b[20].
// b[17] is not sent.
i32 VCORE_VoipVceopt(SChnl *ch, const u8 *b, SGtlMsg *multi)
{
    MSP_ASSERT(ch && b, "VCORE_VoipVceopt");
    if (b[0] < 5 || b[0] > 200 || b[1] > 3 || b[11] > 7 || b[16] > 3 || b[18] > 3 || b[19] > 3)
        return VDL_ERR_INVALID_PARAM;
    for (int i : {2, 3, 5, 6, 7, 10, 12, 14, 15})
        if (b[i] > 1) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x8001, 14);
    // For example b[0] = 20 and b[7] = 1 with the rest zero give 0x1401.
    k.w(1, (u16)(b[0] << 8 | b[1] << 6 | b[2] << 5 | b[3] << 4 | b[4] << 3 | b[5] << 2 | b[6] << 1 | b[7]));
    k.w(2, (u16)(b[8] << 15 | b[9] << 14 | b[10] << 13 | b[11] << 10 | b[12] << 9 | b[13] << 8 | b[14] << 7 |
                 b[15] << 6 | b[16] << 4 | b[18] << 2 | b[19]));
    k.w(3, msp_get16(b + 20));
    // Bytes 14 and 15 lie past the stated length of 14 but inside the 16 bytes that padded()
    // reserves.
    k.w(4, (u16)(b[22] << 8 | b[23]));   // the pad word after the length
    return k.go();
}

i32 VCORE_VoipDtmfOpt(SChnl *ch, const u8 *b, SGtlMsg *multi)
{
    MSP_ASSERT(ch && b, "VCORE_VoipDtmfOpt");
    if (!bits01(b, 2, 5)) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x8002, 10);
    // b[0] lands in bit 5 and b[5] in bit 0, the order in which VCORE_ExtractVoIPParams reads them
    // back.
    k.w(1, (u16)(b[0] << 5 | b[1] << 4 | b[2] << 3 | b[3] << 2 | b[4] << 1 | b[5]));
    // A send failure is passed on: no response timer is left to end the
    // request once a send has failed.
    return k.go();
}

i32 VCORE_SetFaxOptions(SChnl *ch, const u8 *b, SGtlMsg *multi)
{
    if (!ch || !b) return VDL_ERR_INVALID_PARAM;
    // These limits match the field widths of the first word, except that b[4] stops at 6 although
    // three bits could hold 7.
    if (b[0] > 3 || b[1] > 1 || b[2] > 3 || b[3] > 7 || b[4] > 6 || b[5] > 1 || b[6] > 1) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x8003, 14);
    // With b[0] = 1, b[1] = 1, b[2] = 2, b[3] = 3 and the rest zero, the word is 0x7300.
    k.w(1, (u16)((b[0] & 3) << 14 | (b[1] & 1) << 13 | (b[2] & 3) << 11 | (b[3] & 7) << 8 | (b[4] & 7) << 3 |
                 (b[5] & 1) << 1 | (b[6] & 1)));
    k.w(2, 0x00FF);
    // These two are cut to their fields rather than refused: b[7] = 5 goes out as 1.
    k.w(3, (u16)((b[7] & 3) << 3 | (b[8] & 7)));
    return k.go();
}

i32 VCORE_VoipDgain(SChnl *ch, const i32 *g, SGtlMsg *multi)
{
    MSP_ASSERT(ch && g, "VCORE_VoipDgain");
    // The accepted range is the same for both gains, -140 to 60 inclusive.
    if (g[0] < -140 || g[0] > 60 || g[1] < -140 || g[1] > 60) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x8005, 12);
    // Negative gains travel in two's complement: -140 is sent as 0xFF74, and the extractor's i16
    // cast restores it.
    k.w(1, (u16)g[0]);
    k.w(2, (u16)g[1]);
    return k.go();
}

i32 VCORE_VoipEchoCancel(SChnl *ch, const u8 *b, SGtlMsg *multi)
{
    MSP_ASSERT(ch && b, "VCORE_VoipEchoCancel");
    if (!bits01(b, 0, 9)) return VDL_ERR_INVALID_PARAM;
    // b[10] is a choice from a fixed set, so 2 is refused although it would fit the four bits.
    if (b[10] != 0 && b[10] != 1 && b[10] != 3 && b[10] != 5 && b[10] != 7 && b[10] != 15) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x8006, 10);
    // b[9] sits above b[8], in bits 6 and 4; bits 13 and 5 stay zero. The extractor follows the
    // same exchanged order.
    k.w(1, (u16)(b[0] << 15 | b[1] << 14 | b[2] << 12 | b[3] << 11 | b[4] << 10 | b[5] << 9 | b[6] << 8 |
                 b[7] << 7 | b[9] << 6 | b[8] << 4 | (b[10] & 0xF)));
    return k.go();
}

i32 VCORE_VoipJbopt(SChnl *ch, const u16 *j, SGtlMsg *multi)
{
    MSP_ASSERT(ch && j, "VCORE_VoipJbopt");
    // j[3] has a lower bound of 1000 and no upper one; the other limits are upper bounds.
    if (j[0] > 200 || j[1] > 200 || j[2] > 200 || j[3] < 1000 || j[4] > 1 || j[5] > 500) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x8090, 20);
    for (u32 i = 0; i < 6; i++) k.w(1 + i, j[i]);
    return k.go();
}

i32 VCORE_SetFaxLvl(SChnl *ch, u8 level, SGtlMsg *multi)
{
    if (!ch) return VDL_ERR_INVALID_PARAM;
    if (level > 15) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x8026, 10);
    k.w(1, level);
    return k.go();
}

i32 VCORE_SetToneCtrlOptions(SChnl *ch, const u8 *b, SGtlMsg *multi)
{
    if (!ch || !b) return VDL_ERR_INVALID_PARAM;
    if (!bits01(b, 0, 7)) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x805B, 10);
    // The first option takes the highest bit: b[0] and b[7] set give 0x81.
    k.w(1, (u16)(b[0] << 7 | b[1] << 6 | b[2] << 5 | b[3] << 4 | b[4] << 3 | b[5] << 2 | b[6] << 1 | b[7]));
    return k.go();
}

i32 VCORE_SetToneRelayOptions(SChnl *ch, const u8 *b, SGtlMsg *multi)
{
    if (!ch || !b) return VDL_ERR_INVALID_PARAM;
    if (!bits01(b, 0, 2)) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, multi, 2, 0x8092, 10);
    // The three flags are spaced four bits apart, so all of them set give 0x0111.
    k.w(1, (u16)(b[0] << 8 | b[1] << 4 | b[2]));
    return k.go();
}

// Reads 14 bytes from r, which must not be null. They become seven words, hence the length of 8 +
// 14 = 22.
i32 VCORE_VoipRPPH(SChnl *ch, const u8 *r)
{
    if (msp_get16(r + 4) > 63) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, nullptr, 2, 0x8007, 22);
    k.w(1, (u16)(r[0] << 8 | r[1]));
    k.w(2, (u16)(r[2] << 8 | r[3]));
    for (u32 i = 0; i < 5; i++) k.w(3 + i, msp_get16(r + 4 + 2 * i));
    return k.go();
}

// The record has a 16-byte head followed by 12 bytes per tone, up to four, so t must cover 16 + 12
// * t[15] bytes.
i32 VCORE_StartTonGen(SChnl *ch, const u8 *t)
{
    u32 mode;
    // Copied bytewise because the record may not be aligned for a u32; it is read in the host's
    // own order.
    std::memcpy(&mode, t, 4);
    const u8 tones = t[15];
    if (mode > 1 || t[12] > 3 || t[13] > 1 || tones > 4) return VDL_ERR_INVALID_PARAM;
    // All tones are checked before the command is built, so one bad tone means nothing is sent.
    for (u32 i = 0; i < tones; i++) {
        const u8 *s = t + 16 + 12 * i;
        if (msp_get16(s) > 4000 || msp_get16(s + 4) > 4000 || msp_get16(s + 2) > 692 || msp_get16(s + 6) > 692)
            return VDL_ERR_INVALID_PARAM;
    }
    // A tone takes 16 bytes in the command against 12 in the record, as two of its eight words
    // remain zero. Two tones give a length of 56.
    Cmd k(ch, nullptr, 2, 0x8009, 24 + 16 * tones);
    // Mode 1 with t[12] = 2 and t[13] = 1 gives 1 + 4 + 8 = 0x0D in the low byte; t[14] fills the
    // high byte.
    k.w(1, (u16)(mode | t[12] << 1 | t[13] << 3 | t[14] << 8));
    k.w(2, t[4]);
    k.w(3, msp_get16(t + 6));
    k.w(4, t[8]);
    k.w(5, msp_get16(t + 10));
    for (u32 i = 0; i < tones; i++)
        for (u32 j = 0; j < 6; j++) k.w(9 + 8 * i + j, msp_get16(t + 16 + 12 * i + 2 * j));
    return k.go();
}

i32 VCORE_ToneOff(SChnl *ch, u16 value)
{
    Cmd k(ch, nullptr, 2, 0x8014, 10);
    k.w(1, value);
    return k.go();
}

// A zero third argument selects the short form, which carries the payload alone and ignores the
// remaining arguments.
i32 VCORE_SendNteCmd(SChnl *ch, u32 payload, u32 second, u16 third, u16 fourth, u16 fifth)
{
    MSP_ASSERT(ch, "VCORE_SendNteCmd");
    Cmd k(ch, nullptr, 2, 0x801E, third ? 22 : 12);
    // The high half goes first: 0x01020304 is split into 0x0102 and 0x0304.
    k.w(1, (u16)(payload >> 16));
    k.w(2, (u16)payload);
    if (third) {
        k.w(3, third);
        // The words do not follow the argument order: the fifth argument comes ahead of the second
        // and the fourth.
        k.w(4, fifth);
        k.w(5, (u16)(second >> 16));
        k.w(6, (u16)second);
        k.w(7, fourth);
    }
    return k.go();
}

i32 VCORE_PlTypSet(SChnl *ch, u8 direction, u8 dspCodec, u8 pt)
{
    MSP_ASSERT(ch, "VCORE_PlTypSet");
    // Direction 1 selects 0x802D; any other value, not just 0, selects 0x802B.
    Cmd k(ch, nullptr, 2, direction == 1 ? 0x802D : 0x802B, 10);
    k.w(1, (u16)(dspCodec << 8 | pt));
    return k.go();
}

i32 VCORE_CNDStop(SChnl *ch)
{
    Cmd k(ch, nullptr, 2, 0x803C, 8);
    return k.go();
}

i32 VCORE_CNDDETCtrlSend(SChnl *ch, u8 enable)
{
    if (!ch) return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, nullptr, 2, 0x80B1, 10);
    // Switching off still sends a nonzero word, 1 rather than 0.
    k.w(1, enable ? 3 : 1);
    return k.go();
}

i32 VCORE_SetChnlMode(SChnl *ch, u8 mode, const u8 *o)
{
    Cmd k(ch, nullptr, 2, 0x9400, 12);
    k.w(1, (u16)(mode | o[1] << 8));
    // The mask keeps an oversized o[2] from spilling into the byte of o[12]: o[2] = 2 and o[3] = 3
    // give 0x23 there.
    k.w(2, (u16)(((o[2] << 4 | o[3]) & 0xFF) | o[12] << 8));
    return k.go();
}

i32 VCORE_SetMediaHost(SChnl *ch, u8 value)
{
    Cmd k(ch, nullptr, 2, 0x9401, 10);
    k.w(1, value);
    return k.go();
}

i32 VCORE_SetFlowControl(SChnl *ch)
{
    Cmd k(ch, nullptr, 2, 0x9404, 12);
    k.w(1, 1);
    k.w(2, 0);
    return k.go();
}

// Code 0x9402 has a fixed length of 252 with the data cut or zero-filled to fit; other codes are
// as long as their data plus the header.
i32 VCORE_SendData(SChnl *ch, u16 fc, const SDataDesc *d)
{
    const u32 hdr = d->ucExtHdr ? 12 : 8;
    u32 len = fc == 0x9402 ? 252 : d->uiLen + hdr;
    // For 0x9402 this leaves 244 data bytes, or 240 with the extended header. Longer data is cut
    // without an error.
    u32 dataMax = fc == 0x9402 ? 252 - hdr : d->uiLen;
    // The length field is one byte, so other codes carry at most 247 data bytes, or 243 with the
    // extended header.
    if (len > 255) return VDL_ERR_INVALID_PARAM;
    u8 *buf = (u8 *)calloc(1, padded(len) + 4);
    if (!buf) return VDL_ERR_NOMEM;
    SGtlMsg m{};
    m.pucFifo = buf;
    VCORE_SetupCmdMsg(&m, ch->usMSPChnlId, 2, 0, fc, (u8)len);
    u32 n = d->uiLen < dataMax ? d->uiLen : dataMax;
    // Without a data pointer the zeros from calloc are sent in place of data.
    if (d->pucData) std::memcpy(buf + hdr, d->pucData, n);
    i32 r = VCORE_SendMSPReq(ch, &m);
    // Freed as soon as the send returns, on success and failure alike, so the send must not hold
    // on to the buffer.
    free(buf);
    return r;
}

// Carries no parameter values, just zeros, and goes out through VCORE_SendIndToMsp with type 5
// instead of the request path.
i32 VCORE_SendDataInd(SChnl *ch, u16 fc)
{
    u8 f[16] = {};
    SGtlMsg m{};
    m.pucFifo = f;
    VCORE_SetupCmdMsg(&m, ch->usMSPChnlId, 2, 5, fc, 12);
    return VCORE_SendIndToMsp(ch, &m);
}

i32 VCORE_SPUFeatureControl(SChnl *supv)
{
    if (!supv) return VDL_ERR_INVALID_PARAM;
    // Addressed to 0xFFFF whatever id the channel has, the value that other builders here treat as
    // the supervisor.
    Cmd k(supv, nullptr, 6, 0x0013, 10, 0, 0xFFFF);
    k.w(1, 4);
    return k.go();
}

i32 VCORE_EnableARP(SChnl *supv)
{
    Cmd k(supv, nullptr, 6, 0x0105, 10);
    k.w(1, 1);
    return k.go();
}

i32 VCORE_EnableMultiCmds(SChnl *supv, u8 enable)
{
    Cmd k(supv, nullptr, 6, 0x010A, 10);
    k.w(1, enable ? 1 : 0);
    return k.go();
}

// Addresses are copied as raw bytes and must already be in network order. A null list is accepted
// by the assertion only with a count of 0.
i32 VCORE_SetIpAddrList(SChnl *supv, const u8 *addrs, u8 count)
{
    // The one-byte length sets the limit: 61 addresses give 252 bytes, while 62 would give 256 and
    // are refused.
    if (8 + 4u * count > MAX_CMD || 8 + 4u * count > 255) return VDL_ERR_INVALID_PARAM;
    MSP_ASSERT(supv && (addrs || !count), "VCORE_SetIpAddrList");
    Cmd k(supv, nullptr, 6, 0x010F, 8 + 4u * count);
    std::memcpy(k.c + 8, addrs, 4u * count);
    return k.go();
}

i32 VCORE_IpServiceConfig(SChnl *supv, u8 first, u8 second)
{
    MSP_ASSERT(supv, "VCORE_IpServiceConfig");
    Cmd k(supv, nullptr, 6, 0x0302, 10);
    // Surplus bits are dropped, so first = 1 and second = 3 give 0x0301.
    k.w(1, (u16)((first & 1) | (second & 3) << 8));
    return k.go();
}

i32 VCORE_SetIpAddr(SChnl *supv, u32 ip)
{
    MSP_ASSERT(supv, "VCORE_SetIpAddr");
    Cmd k(supv, nullptr, 6, 0x0303, 12);
    // Copied without conversion, so ip has to hold the address in network order already.
    std::memcpy(k.c + 8, &ip, 4);
    return k.go();
}

i32 VCORE_EnableICMP(SChnl *supv)
{
    Cmd k(supv, nullptr, 6, 0x0304, 10);
    // Written as single bytes, which fixes their order in the command independently of how
    // msp_put16 stores a word.
    k.b(8, 0x01);
    k.b(9, 0xFF);
    return k.go();
}

i32 VCORE_TdmEnableBus(SChnl *supv, u8 value)
{
    Cmd k(supv, nullptr, 6, 0x0405, 10);
    k.w(1, value);
    return k.go();
}

// Packs one 20-byte entry without checking it; the ranges it depends on are those that
// VCORE_SelectTdm tests.
i32 VCORE_SetupTdmParam(SChnl *supv, const u8 *e)
{
    Cmd k(supv, nullptr, 6, 0x0407, 16);
    const u16 w10 = msp_get16(e + 10), w14 = msp_get16(e + 14);
    // The low eight bits of the ten-bit value go here and the top two into word 4: 511 is split
    // into 0xFF and 1.
    k.w(1, (u16)(e[1] << 15 | e[2] << 14 | e[3] << 13 | e[4] << 12 | e[5] << 11 | e[6] << 10 | e[7] << 9 |
                 e[8] << 8 | (w10 & 0xFF)));
    // Bits 10 and 11 of this word belong to e[13] and e[12], so the same bits of w14 move up to 14
    // and 15: 0x0C05 becomes 0xC005.
    k.w(2, (u16)(e[12] << 11 | e[13] << 10 | (w14 & 0x0C00) << 4 | (w14 & 0x03FF)));
    k.w(3, msp_get16(e + 16));
    k.w(4, (u16)(e[0] << 2 | (w10 >> 8)));
    return k.go();
}

// Checks the entries but sends just the mode. Since one bad entry refuses the call, the mode is
// not switched for a table that could not be packed.
i32 VCORE_SelectTdm(SChnl *supv, const u8 *t)
{
    const u16 mode = msp_get16(t);
    const u8 n = t[2];
    // The mode doubles as the limit on the entries and on their numbers in e[0]: mode 2 allows two
    // entries, numbered 0 or 1.
    if ((mode != 1 && mode != 2 && mode != 4) || n > mode) return VDL_ERR_INVALID_PARAM;
    for (u32 i = 0; i < n; i++) {
        const u8 *e = t + 4 + 20 * i;
        if (e[0] >= mode || !bits01(e, 1, 8) || e[12] > 1 || e[13] > 1) return VDL_ERR_INVALID_PARAM;
        const u16 w10 = msp_get16(e + 10);
        if (w10 < 3 || w10 > 1023 || msp_get16(e + 14) > 4095 || msp_get16(e + 16) > 4095) return VDL_ERR_INVALID_PARAM;
    }
    Cmd k(supv, nullptr, 6, 0x0417, 10);
    k.w(1, mode);
    return k.go();
}

i32 VCORE_CreateConf(SChnl *supv, u8 b0, u8 b1)
{
    Cmd k(supv, nullptr, 6, 0x9310, 10);
    // Callers must pass 0 or 1: a b0 of 2 would land in the bit of b1.
    k.w(1, (u16)(b0 | b1 << 1));
    return k.go();
}

i32 VCORE_DestroyConf(SChnl *supv, u16 confId)
{
    Cmd k(supv, nullptr, 6, 0x9311, 10);
    k.w(1, confId);
    return k.go();
}

i32 VCORE_CreatePart(SChnl *ch, u8 type, u16 v1, u16 v2)
{
    if (!ch) return VDL_ERR_INVALID_PARAM;
    if (type > 1) return VDL_ERR_INVALID_PARAM;
    // The channel carries the request, but the command itself is addressed to 0xFFFF.
    Cmd k(ch, nullptr, 6, 0x9312, 14, 0, 0xFFFF);
    k.w(1, type);
    k.w(2, v1);
    k.w(3, v2);
    return k.go();
}

i32 VCORE_DestroyPart(SChnl *supv, u16 partChnl, u16 value)
{
    Cmd k(supv, nullptr, 6, 0x9313, 12);
    k.w(1, partChnl);
    k.w(2, value);
    return k.go();
}

i32 VCORE_MuteParticipant(SChnl *supv, u16 first, u16 second, u16 third)
{
    MSP_ASSERT(supv, "VCORE_MuteParticipant");
    Cmd k(supv, nullptr, 6, 0x9314, 14, 0, 0xFFFF);
    // The arguments go out in reverse order, the third one first.
    k.w(1, third);
    k.w(2, second);
    k.w(3, first);
    return k.go();
}

i32 VCORE_HoldParticipant(SChnl *supv, u8 first, u16 second, u16 third, u16 fourth)
{
    MSP_ASSERT(supv, "VCORE_HoldParticipant");
    Cmd k(supv, nullptr, 6, 0x9315, 16, 0, 0xFFFF);
    // Word order is fourth, third, first, second; exchanging the two u16 neighbours would compile
    // without a warning.
    k.w(1, fourth);
    k.w(2, third);
    k.w(3, first);
    k.w(4, second);
    return k.go();
}

i32 VCORE_ConfSetDTS(SChnl *supv, u16 confId, const u8 *d)
{
    Cmd k(supv, nullptr, 6, 0x9316, 32);
    k.w(1, confId);
    k.w(2, d[0]);
    // Ten words from d + 2 fill words 3 to 12, which end at byte 31 and account for the length of
    // 32. The byte d[1] is skipped.
    for (u32 i = 1; i <= 10; i++) k.w(2 + i, msp_get16(d + 2 * i));
    return k.go();
}

i32 VCORE_ConfSetPartDgain(SChnl *supv, u8 b0)
{
    if (b0 > 5) return VDL_ERR_INVALID_PARAM;
    Cmd k(supv, nullptr, 6, 0x9319, 10);
    k.w(1, b0);
    return k.go();
}

i32 VCORE_PartAGCSET(SChnl *ch, const u8 *r)
{
    const u16 w4 = msp_get16(r + 4), w6 = msp_get16(r + 6), w8 = msp_get16(r + 8), w12 = msp_get16(r + 12);
    // The words at offsets 4 and 6 must be multiples of 8, and those at 8 and 12 at most 120.
    if (r[0] > 1 || r[1] > 1 || r[2] > 2 || r[3] > 2 || w4 % 8 || w6 % 8 || w8 > 120 || w12 > 120)
        return VDL_ERR_INVALID_PARAM;
    Cmd k(ch, nullptr, 2, 0x80D1, 22);
    // r[2] and r[3] take two bits each: the values 1, 1, 2, 1 give 0x1B.
    k.w(1, (u16)(r[0] | r[1] << 1 | r[2] << 2 | r[3] << 4));
    k.w(2, w4);
    k.w(3, w6);
    k.w(4, w8);
    k.w(5, msp_get16(r + 10));
    k.w(6, w12);
    k.w(7, msp_get16(r + 14));
    return k.go();
}

// Lays out an Ethernet header from byte 10, for the supervisor or for one channel depending on the
// channel's id.
i32 VCORE_SendEthMacAddr(SChnl *ch, const u8 *src, const u8 *dst)
{
    MSP_ASSERT(ch && src && dst, "VCORE_SendEthMacAddr");
    const bool supv = ch->usMSPChnlId == 0xFFFF;
    // A tag of 0xFFFF means no VLAN; otherwise the header grows by four bytes, from 24 to 28.
    const bool vlan = own_vlan_tag() != 0xFFFF;
    Cmd k(ch, nullptr, supv ? 6 : 2, supv ? 0x0100 : 0x9010, vlan ? 28 : 24);
    k.w(1, 1);
    // Destination goes first, as on the wire, although the parameters name the source first.
    std::memcpy(k.c + 10, dst, 6);
    std::memcpy(k.c + 16, src, 6);
    if (!vlan) {
        k.b(22, 0x08);
        k.b(23, 0x00);
    } else {
        // Priority takes the top three bits and the VLAN id the low ones: priority 5 with VLAN 100
        // gives 0xA064. Bytes 0x81 0x00 before it mark the tag, and 0x08 0x00 after it announces
        // IPv4.
        const u16 tci = (u16)(own_priority_tag() << 13 | own_vlan_tag());
        k.b(22, 0x81);
        k.b(23, 0x00);
        k.b(24, (u8)(tci >> 8));
        k.b(25, (u8)tci);
        k.b(26, 0x08);
        k.b(27, 0x00);
    }
    return k.go();
}

// Sends a 20-byte IP header and an 8-byte UDP header from byte 10, hence the length of 38. Header
// fields come from the channel's stored parameters, or are zero for other channel types.
i32 VCORE_SetIpHdrChnl(SChnl *ch, const u8 *ipUdp)
{
    MSP_ASSERT(ch, "VCORE_SetIpHdrChnl");
    const bool supv = ch->usMSPChnlId == 0xFFFF;
    SIpHdrParams h{};
    if (ch->usChnlType == 2 && ch->pvChnlParams) {
        SVoipParams *vp = (SVoipParams *)ch->pvChnlParams;
        // DSCP is the upper six bits of the TOS byte, so 46 becomes 0xB8. The result is also kept
        // in the channel's parameters; type 7 channels use their stored TOS unchanged.
        vp->stIpHdr.ucTos = (u8)(own_dscp() << 2);
        h = vp->stIpHdr;
    } else if (ch->usChnlType == 7 && ch->pvChnlParams) {
        h = ((SFoipParams *)ch->pvChnlParams)->stIpHdr;
    }
    Cmd k(ch, nullptr, supv ? 6 : 2, supv ? 0x0300 : 0x9000, 38);
    k.w(1, (u16)(h.ucOptFlag << 8 | h.ucOptByte));
    k.b(10, (u8)(h.ucVersion << 4 | (h.ucHdrLen & 0xF)));
    k.b(11, h.ucTos);
    k.w(3, h.usTotalLen);
    k.w(4, h.usIdent);
    k.w(5, h.usFlagsFrag);
    k.b(18, h.ucTtl);
    k.b(19, h.ucProto);
    k.w(7, h.usHdrChksum);
    u8 src[4], dst[4];
    u16 sport, dport;
    // The record holds the destination address at 0, its port at 4, the source port at 6 and the
    // source address at 12. Without a record, the device's and the channel's own values are used.
    if (ipUdp) {
        std::memcpy(src, ipUdp + 12, 4);
        std::memcpy(dst, ipUdp, 4);
        sport = msp_get16(ipUdp + 6);
        dport = msp_get16(ipUdp + 4);
    } else {
        const u32 own = ch->pstDevice ? ch->pstDevice->uiOwnIp : 0;
        std::memcpy(src, &own, 4);
        std::memcpy(dst, &ch->uiDestIp, 4);
        sport = ch->usSrcUdp;
        dport = ch->usDestUdp;
    }
    std::memcpy(k.c + 22, src, 4);
    std::memcpy(k.c + 26, dst, 4);
    msp_put16(k.c + 30, sport);
    msp_put16(k.c + 32, dport);
    msp_put16(k.c + 34, h.usUdpLen);
    msp_put16(k.c + 36, h.usUdpChksum);
    return k.go();
}

// Updates p from a built command c. An unknown function code changes nothing and still returns 0,
// so the result does not tell whether anything was taken over.
i32 VCORE_ExtractVoIPParams(SChnl *ch, SVoipParams *p, const u8 *c)
{
    if (!ch || !p || !c) return VDL_ERR_INVALID_PARAM;
    const u8 len = c[0];
    // A word beyond the command's length reads as 0: with length 10, word 1 is present and word 2
    // is not.
    auto w = [&](u32 i) -> u16 { return 8 + 2 * i <= len ? msp_get16(c + 6 + 2 * i) : 0; };
    switch (msp_get16(c + 4)) {
    case 0x8000: {
        const u16 op = w(1);
        if (op == 0) {
            p->stVopena.uVoiceOperation = 0;
        } else if (op == 1 && len >= 22) {
            const u8 *h = c + 10;
            SVopena &v = p->stVopena;
            v.uVoiceOperation = 1;
            v.uRtpHeaderV = h[0] >> 6;
            v.uRtpHeaderP = (h[0] >> 5) & 1;
            v.uRtpHeaderX = (h[0] >> 4) & 1;
            v.uRtpHeaderCC = h[0] & 0xF;
            v.uRtpHeaderPT = h[1];
            auto be32 = [](const u8 *q) { return (u32)q[0] << 24 | q[1] << 16 | q[2] << 8 | q[3]; };
            v.uSSRC = be32(h + 8);
            // Each CSRC needs its own four bytes, so the length is tested again at 26 and at 30.
            if (v.uRtpHeaderCC != 0 && len >= 26) v.auCSRC[0] = be32(h + 12);
            if (v.uRtpHeaderCC == 2 && len >= 30) v.auCSRC[1] = be32(h + 16);
        }
        const SVopena &v = p->stVopena;
        VDL_TRACE(1, 2, "VCORE_ExtractVoIPParams: stVopena.uVoiceOperation = %d\r\n", v.uVoiceOperation);
        VDL_TRACE(1, 2, "VCORE_ExtractVoIPParams: stVopena.uRtpHeaderV = %d\r\n", v.uRtpHeaderV);
        VDL_TRACE(1, 2, "VCORE_ExtractVoIPParams: stVopena.uRtpHeaderP = %d\r\n", v.uRtpHeaderP);
        VDL_TRACE(1, 2, "VCORE_ExtractVoIPParams: stVopena.uRtpHeaderX = %d\r\n", v.uRtpHeaderX);
        VDL_TRACE(1, 2, "VCORE_ExtractVoIPParams: stVopena.uRtpHeaderCC = %d\r\n", v.uRtpHeaderCC);
        VDL_TRACE(1, 2, "VCORE_ExtractVoIPParams: stVopena.uRtpHeaderPT = %d\r\n", v.uRtpHeaderPT);
        VDL_TRACE(1, 2, "VCORE_ExtractVoIPParams: stVopena.uSSRC = %d\r\n", v.uSSRC);
        break;
    }
    case 0x8001: {
        const u16 a = w(1), b = w(2);
        u8 *o = p->aucVceOpt;
        // Undoes the packing of VCORE_VoipVceopt. Entry 17 and those from 20 on are not set here.
        o[0] = (u8)(a >> 8); o[1] = (a >> 6) & 3; o[2] = (a >> 5) & 1; o[3] = (a >> 4) & 1;
        o[4] = (a >> 3) & 1; o[5] = (a >> 2) & 1; o[6] = (a >> 1) & 1; o[7] = a & 1;
        o[8] = (b >> 15) & 1; o[9] = (b >> 14) & 1; o[10] = (b >> 13) & 1; o[11] = (b >> 10) & 7;
        o[12] = (b >> 9) & 1; o[13] = (b >> 8) & 1; o[14] = (b >> 7) & 1; o[15] = (b >> 6) & 1;
        o[16] = (b >> 4) & 3; o[18] = (b >> 2) & 3; o[19] = b & 3;
        break;
    }
    case 0x8002: {
        const u16 a = w(1);
        for (int i = 0; i < 6; i++) p->aucDtmfOpt[i] = (a >> (5 - i)) & 1;
        break;
    }
    case 0x8006: {
        const u16 a = w(1);
        u8 *e = p->aucEcOpt;
        e[0] = (a >> 15) & 1; e[1] = (a >> 14) & 1; e[2] = (a >> 12) & 1; e[3] = (a >> 11) & 1;
        e[4] = (a >> 10) & 1; e[5] = (a >> 9) & 1; e[6] = (a >> 8) & 1; e[7] = (a >> 7) & 1;
        e[9] = (a >> 6) & 1; e[8] = (a >> 4) & 1; e[10] = a & 0xF;
        break;
    }
    case 0x8090:
        for (u32 i = 0; i < 6; i++) p->ausJbOpt[i] = w(1 + i);
        break;
    case 0x8005:
        p->aiGain[0] = (i16)w(1);
        p->aiGain[1] = (i16)w(2);
        break;
    case 0x9000: {
        SIpHdrParams &h = p->stIpHdr;
        const u16 a = w(1);
        h.ucOptFlag = (u8)(a >> 8);
        h.ucOptByte = (u8)a;
        // A shorter command updates the two option bytes alone; the fields below would lie past
        // its end. Addresses and ports, bytes 22 to 33, are not taken over.
        if (len >= 38) {
            h.ucVersion = c[10] >> 4;
            h.ucHdrLen = c[10] & 0xF;
            h.ucTos = c[11];
            h.usTotalLen = msp_get16(c + 12);
            h.usIdent = msp_get16(c + 14);
            h.usFlagsFrag = msp_get16(c + 16);
            h.ucTtl = c[18];
            h.ucProto = c[19];
            h.usHdrChksum = msp_get16(c + 20);
            h.usUdpLen = msp_get16(c + 34);
            h.usUdpChksum = msp_get16(c + 36);
        }
        printf("IP Tos : %02x\r\n", h.ucTos);
        ch->ucIpHdrSet = 1;
        break;
    }
    default:
        break;
    }
    return 0;
}
