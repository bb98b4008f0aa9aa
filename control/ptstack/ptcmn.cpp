// Packet checksum and authenticator (a 16-bit form of the Message
// Authenticator Algorithm), header writing and the validity check.
#include "control/ptstack/ptkeys.h"
#include "control/ptstack/natcli.h"
#include "control/ptstack/paramproto.h"
#include "control/ptstack/ptstack.h"

#include <cerrno>
#include <cstring>

// Computes and checks the two protections of a packet, a plain checksum and a keyed 16-bit
// authenticator, and writes the header that carries them. A sender calls ptPktTxSetPktHeader(),
// then ptPktTxSetChecksum(), then ptPktTxSetMAC(): the authenticator covers the checksum, so a
// later change to either header or payload spoils it. The receiver recomputes both in
// ptPktRxCheckPktValidity() while the header is still in network order, and
// ptPktRxConvHdrNetToHost() may follow only then. The authenticator keeps its working values in
// the globals below, so each run holds g_tMACSema from key setup to result.
sem_t g_tMACSema;
u16 g_usX, g_usY, g_usV, g_usW, g_usS, g_usT, g_usZ;
u16 g_usX0, g_usY0, g_usV0;
u16 g_usU, g_usL, g_usPat;
u16 g_usA, g_usB, g_usC, g_usD;

namespace {
u8 s_kestVersion;
}

// Relaxed order is enough because the byte stands alone and announces no other data.
u8 pt_kest_version() { return __atomic_load_n(&s_kestVersion, __ATOMIC_RELAXED); }
void pt_note_kest_version(u8 version) { __atomic_store_n(&s_kestVersion, version, __ATOMIC_RELAXED); }

namespace {

// Set while the semaphore exists; without it mac_lock() and mac_unlock() do nothing.
u8 s_macSemaMade;

inline u16 rd16(const u8 *p) { return (u16)((p[0] << 8) | p[1]); }
inline void wr16(u8 *p, u16 v)
{
    p[0] = (u8)(v >> 8);
    p[1] = (u8)v;
}
inline u16 rotl1(u16 v) { return (u16)((v << 1) | (v >> 15)); }

void mac_lock()
{
    if (s_macSemaMade)
        while (sem_wait(&g_tMACSema) != 0 && errno == EINTR) {
        }
}
void mac_unlock()
{
    if (s_macSemaMade)
        sem_post(&g_tMACSema);
}

void ptPktCmnBuildJK(const u8 *pkt, u32 keyAddr, u16 *j, u16 *k)
{
    u16 a01 = (u16)(keyAddr >> 16), a23 = (u16)keyAddr;
    *j = (u16)(rd16(pkt + PT_HDR_VERSION) + rd16(pkt + PT_HDR_MSG_TYPE) + rd16(pkt + PT_HDR_SEQ) +
               a01 + PT_MAA_J_SEED);
    *k = (u16)(rd16(pkt + PT_HDR_PAYLOAD_LEN) + rd16(pkt + PT_HDR_REF_SEQ) +
               rd16(pkt + PT_HDR_CHECKSUM) + a23 + PT_MAA_K_SEED);
}

// Derives the six start values from J and K. Each power is computed with both multiplications and
// the two results are XORed; ptPktCmnByt() then removes 0x00 and 0xFF bytes from each pair.
void ptPktCmnPrelude(u16 j, u16 k)
{
    u16 j1, k1, p, dummy;
    ptPktCmnByt(j, k, &j1, &k1, &p);
    g_usPat = p;
    // The pattern is at most 15, so q lies between 1 and 256. With no byte replaced q is 1 and h5
    // equals h0.
    u16 q = (u16)((u32)(p + 1) * (u32)(p + 1));

    u16 j1_2 = ptPktCmnMul1(j1, j1), j2_2 = ptPktCmnMul2(j1, j1);
    u16 j1_4 = ptPktCmnMul1(j1_2, j1_2), j2_4 = ptPktCmnMul2(j2_2, j2_2);
    u16 j1_6 = ptPktCmnMul1(j1_2, j1_4), j2_6 = ptPktCmnMul2(j2_2, j2_4);
    u16 j1_8 = ptPktCmnMul1(j1_2, j1_6), j2_8 = ptPktCmnMul2(j2_2, j2_6);

    u16 k1_2 = ptPktCmnMul1(k1, k1), k2_2 = ptPktCmnMul2(k1, k1);
    u16 k1_4 = ptPktCmnMul1(k1_2, k1_2), k2_4 = ptPktCmnMul2(k2_2, k2_2);
    u16 k1_5 = ptPktCmnMul1(k1, k1_4), k2_5 = ptPktCmnMul2(k1, k2_4);
    u16 k1_7 = ptPktCmnMul1(k1_2, k1_5), k2_7 = ptPktCmnMul2(k2_2, k2_5);
    u16 k1_9 = ptPktCmnMul1(k1_2, k1_7), k2_9 = ptPktCmnMul2(k2_2, k2_7);

    u16 h4 = j1_4 ^ j2_4, h6 = j1_6 ^ j2_6, h8 = j1_8 ^ j2_8;
    u16 h0 = k1_5 ^ k2_5;
    u16 h5 = ptPktCmnMul2(h0, q);
    u16 h7 = k1_7 ^ k2_7, h9 = k1_9 ^ k2_9;

    ptPktCmnByt(h4, h5, &g_usX0, &g_usY0, &dummy);
    ptPktCmnByt(h6, h7, &g_usV0, &g_usW, &dummy);
    ptPktCmnByt(h8, h9, &g_usS, &g_usT, &dummy);
}

void ptPktCmnABCD()
{
    g_usA = PT_MAA_A;
    g_usB = PT_MAA_B;
    g_usC = PT_MAA_C;
    g_usD = PT_MAA_D;
}

// Mixes one 16-bit word into X and Y. The order of words matters, as V rotates on every call, so
// both ends must feed them in the same sequence.
void ptPktCmnMainLoop(u16 m)
{
    g_usV = rotl1(g_usV);
    u16 e = g_usV ^ g_usW;
    g_usX ^= m;
    g_usY ^= m;
    // Both factors are formed before X or Y is overwritten, since each uses the other half. The
    // masks keep a factor from being 0 or 0xFFFF, whatever the sum.
    u16 f = (u16)(((u16)(e + g_usY) | g_usA) & g_usC);
    u16 g = (u16)(((u16)(e + g_usX) | g_usB) & g_usD);
    g_usX = ptPktCmnMul1(g_usX, f);
    g_usY = ptPktCmnMul2(g_usY, g);
}

// Runs S and T through the loop as two last words, then folds X and Y into the result.
void ptPktCmnCoda()
{
    ptPktCmnMainLoop(g_usS);
    ptPktCmnMainLoop(g_usT);
    g_usZ = g_usX ^ g_usY;
}

// Key address of a received packet, by its class (header in network order).
u32 rx_key_addr(const PtRxBuf *buf)
{
    const u8 *p = buf->dgram;
    // Default key: the sender's address in host order, as the key halves expect the first octet on
    // top.
    u32 key = ntohl(buf->source.sin_addr.s_addr);
    u8 cls = p[PT_HDR_MSG_TYPE] >> 4, flags = p[PT_HDR_FLAGS];
    u32 plen = rd16(p + PT_HDR_PAYLOAD_LEN);
    if (cls == PT_CLS_CONTROL && (flags & (PT_FLAG_ACK | PT_FLAG_NAK)) && (flags & PT_FLAG_SHORT_MAC))
        key = PT_KEY_ADDR_CONTROL;
    else if (cls == PT_CLS_PPPP)
        key = PT_KEY_ADDR_PPPP;
    else if (cls == PT_CLS_MPMP)
        key = PT_KEY_ADDR_MPMP;
    else if (cls == PT_CLS_GENERAL && (flags & PT_FLAG_SUBCTL) && plen >= 1 && p[PT_HDR_LEN] == 1) {
        // NAT discovery: the source-address element (type 1, value
        // 0, family, port, IPv4) keys the packet.
        if (plen >= 2) {
            // The element list starts after two payload bytes. The lookup returns only elements
            // that fit the payload, and a length of at least 8 puts the address at e[6] to e[9]
            // inside it. Otherwise the source address stays the key.
            int i = ptPktTxGetIEFieldIndex(p + PT_HDR_LEN + 2, (i32)plen - 2, 1);
            if (i >= 0) {
                const u8 *e = p + PT_HDR_LEN + 2 + i;
                if (e[1] >= 8)
                    key = (u32)e[6] << 24 | (u32)e[7] << 16 | (u32)e[8] << 8 | e[9];
            }
        }
    }
    return key;
}

} // namespace

void ptPktCmnMul16(u16 a, u16 b, u16 *u, u16 *l)
{
    u32 p = (u32)a * (u32)b;
    *u = (u16)(p >> 16);
    *l = (u16)p;
}

// Product modulo 65535: 2^16 counts as 1 there, so the high half is added to the low half and the
// carry comes back in. Example: 0x8000 * 4 has halves 2 and 0 and gives 2.
u16 ptPktCmnMul1(u16 a, u16 b)
{
    ptPktCmnMul16(a, b, &g_usU, &g_usL);
    u32 s = (u32)g_usU + g_usL;
    u32 c = s >> 16;
    return (u16)((s & 0xFFFF) + c);
}

// Product modulo 65534, where 2^16 counts as 2: the high half is added twice, and the bit lost in
// doubling and the final carry each return as 2. Example: 0x8000 * 4 gives 4.
u16 ptPktCmnMul2(u16 a, u16 b)
{
    ptPktCmnMul16(a, b, &g_usU, &g_usL);
    u16 d = (u16)(2u * g_usU);
    u16 e = (u16)(d + 2u * (g_usU >> 15));
    u32 f = (u32)e + g_usL;
    u32 c = f >> 16;
    return (u16)((f & 0xFFFF) + 2 * c);
}

// Leaves out the correction for the bit lost in doubling, so it matches ptPktCmnMul2() only while
// the product's high half is below 0x8000.
u16 ptPktCmnMul2A(u16 a, u16 b)
{
    ptPktCmnMul16(a, b, &g_usU, &g_usL);
    u16 d = (u16)(2u * g_usU);
    u32 f = (u32)d + g_usL;
    u32 c = f >> 16;
    return (u16)((f & 0xFFFF) + 2 * c);
}

// Replaces bytes 0x00 and 0xFF and records their places in a 4-bit pattern. Example: 0x00FF,
// 0x1234 becomes 0x01FC, 0x1234 with pattern 12.
void ptPktCmnByt(u16 x, u16 y, u16 *u, u16 *l, u16 *pat)
{
    u8 b[4] = {(u8)(x >> 8), (u8)x, (u8)(y >> 8), (u8)y};
    u16 p = 0;
    for (int i = 0; i < 4; i++) {
        p = (u16)(2 * p);
        if (b[i] == 0x00) {
            p++;
            b[i] = (u8)p;
        } else if (b[i] == 0xFF) {
            p++;
            b[i] = (u8)(0xFF - p);
        }
    }
    *u = (u16)(b[0] << 8 | b[1]);
    *l = (u16)(b[2] << 8 | b[3]);
    *pat = p;
}

u16 ptPktCmnBuildChecksum(const u8 *packet)
{
    if (!packet)
        return 0;
    u32 len = rd16(packet + PT_HDR_PAYLOAD_LEN) + PT_HDR_LEN;
    u32 sum = 0;
    // An odd last byte counts as the low half of a word, not padded on the right.
    if (len & 1)
        sum += packet[len - 1];
    for (u32 i = len / 2; i-- > 0;) {
        // Words 5 and 6 are the checksum and authenticator fields; skipping them gives the same
        // sum before and after they are filled.
        if (i == 5 || i == 6)
            continue;
        sum += rd16(packet + 2 * i);
    }
    sum = (sum >> 16) + (sum & 0xFFFF);
    // The first fold can carry again, so a second one follows.
    sum += sum >> 16;
    return (u16)~sum;
}

u16 ptPktCmnBuildMAC(const u8 *packet, u32 keyAddr, u8 full)
{
    if (!packet)
        return 0;
    u32 n = rd16(packet + PT_HDR_PAYLOAD_LEN);
    // The short form covers at most 9 payload bytes. A 30-byte payload gives len 23: byte 22 goes
    // in alone, then words 10 to 7, then 5 to 0.
    if (!full && n >= 10)
        n = 9;
    u32 len = n + PT_HDR_LEN;

    mac_lock();
    u16 j, k;
    ptPktCmnBuildJK(packet, keyAddr, &j, &k);
    ptPktCmnPrelude(j, k);
    g_usX = g_usX0;
    g_usY = g_usY0;
    g_usV = g_usV0;
    ptPktCmnABCD();
    if (len & 1)
        ptPktCmnMainLoop(packet[len - 1]);
    // Payload words go in from last to first. Word 6, the authenticator's own field, is left out.
    for (u32 i = len / 2; i-- > 7;)
        ptPktCmnMainLoop(rd16(packet + 2 * i));
    for (int i = 5; i >= 0; i--)
        ptPktCmnMainLoop(rd16(packet + 2 * i));
    ptPktCmnCoda();
    // Copied before the unlock, because the next run overwrites g_usZ.
    u16 z = g_usZ;
    mac_unlock();
    return z;
}

int ptPktCmnInitialize()
{
    if (!s_macSemaMade) {
        if (sem_init(&g_tMACSema, 0, 1) != 0)
            return -1;
        s_macSemaMade = 1;
    }
    s_kestVersion = 0;
    ptPktCmnInitSTUNVars();
    ptPktCmnInitParamVars();
    return 0;
}

int ptPktCmnTerminate()
{
    if (s_macSemaMade) {
        s_macSemaMade = 0;
        sem_destroy(&g_tMACSema);
    }
    return 0;
}

int ptPktTxSetChecksum(u8 *packet)
{
    if (!packet)
        return -1;
    wr16(packet + PT_HDR_CHECKSUM, ptPktCmnBuildChecksum(packet));
    return 0;
}

int ptPktTxSetMAC(u8 *packet, u32 dstFlags)
{
    if (!packet)
        return -1;
    u8 flags = packet[PT_HDR_FLAGS];
    u8 cls = packet[PT_HDR_MSG_TYPE] >> 4;
    u32 plen = rd16(packet + PT_HDR_PAYLOAD_LEN);
    bool subctl = (flags & PT_FLAG_SUBCTL) != 0;
    // The key must come out as the receiver's rx_key_addr() derives it, normally from the source
    // address it sees.
    u32 key = pt_local_ip();
    if (ptPktCmnCheckSTUNEnabled()) {
        bool natDst = (dstFlags & PT_DSTF_NATDST) != 0;
        if (!subctl && natDst)
            key = stun_msg_dst_ip();
        bool natMsg = subctl && plen >= 1 && packet[PT_HDR_LEN] == 1;
        u32 mapped = stun_mapped_ip();
        // Once a mapped address is known it replaces the local one, except for NAT discovery
        // packets and ordinary packets to a NAT destination.
        if (mapped && ((!subctl && !natDst) || (subctl && !natMsg)))
            key = mapped;
    }
    // Tested last, so the fixed class keys override any address chosen above.
    if (cls == PT_CLS_PPPP)
        key = PT_KEY_ADDR_PPPP;
    else if (cls == PT_CLS_MPMP)
        key = PT_KEY_ADDR_MPMP;
    else if (cls == PT_CLS_CONTROL && (flags & (PT_FLAG_ACK | PT_FLAG_NAK)) &&
             (flags & PT_FLAG_SHORT_MAC))
        key = PT_KEY_ADDR_CONTROL;
    wr16(packet + PT_HDR_MAC, ptPktCmnBuildMAC(packet, key, (flags & PT_FLAG_SHORT_MAC) ? 0 : 1));
    return 0;
}

int ptPktTxSetPktHeader(PtTxPktRec *rec, const u8 *message, u8 flags, u16 refSeq)
{
    if (!rec || !message)
        return -1;
    u8 *p = rec->pkt;
    u8 type = ptPktTxGetHeaderMsgType(message);
    u16 seq = ptPktTxGetNextSeqNoInc();
    // Both nibbles, class and sub-type, must be nonzero; 0x50 is refused.
    if ((type >> 4) == 0 || (type & 0x0F) == 0)
        return -1;
    // ACK and NAK packets carry no payload. Otherwise pktLen includes the header: 40 gives 26.
    u16 plen = (flags & (PT_FLAG_ACK | PT_FLAG_NAK)) ? 0 : (u16)(rec->dest.pktLen - PT_HDR_LEN);
    p[PT_HDR_VERSION] = PT_VERSION;
    p[PT_HDR_SNDR_TYPE] = ptPktTxGetHeaderSndrType(message, flags);
    p[PT_HDR_MSG_TYPE] = type;
    p[PT_HDR_FLAGS] = flags;
    wr16(p + PT_HDR_PAYLOAD_LEN, plen);
    wr16(p + PT_HDR_SEQ, seq);
    wr16(p + PT_HDR_REF_SEQ, refSeq);
    wr16(p + PT_HDR_CHECKSUM, 0);
    wr16(p + PT_HDR_MAC, 0);
    return 0;
}

int ptPktRxCheckPktValidity(const PtRxBuf *buf)
{
    if (!buf || buf->length < (i32)PT_HDR_LEN || buf->length > (i32)PT_MAX_DGRAM)
        return 0;
    const u8 *p = buf->dgram;
    // Must come before the sums, which take their length from this field and would read past the
    // datagram if it were too large.
    if ((i32)rd16(p + PT_HDR_PAYLOAD_LEN) + (i32)PT_HDR_LEN != buf->length)
        return 0;
#ifndef VMB_FUZZ_BUILD
    if (ptPktCmnBuildChecksum(p) != rd16(p + PT_HDR_CHECKSUM))
        return 0;
    u32 key = rx_key_addr(buf);
    u8 full = (p[PT_HDR_FLAGS] & PT_FLAG_SHORT_MAC) ? 0 : 1;
    if (ptPktCmnBuildMAC(p, key, full) != rd16(p + PT_HDR_MAC))
        return 0;
#else
    // The fuzz build walks what the checks would reject; still compute them.
    (void)ptPktCmnBuildChecksum(p);
    (void)ptPktCmnBuildMAC(p, rx_key_addr(buf), (p[PT_HDR_FLAGS] & PT_FLAG_SHORT_MAC) ? 0 : 1);
#endif
    return 1;
}

int ptPktRxConvHdrNetToHost(PtRxBuf *buf)
{
    if (!buf)
        return -1;
    u8 *p = buf->dgram;
    // Converts the five 16-bit fields in place. Run it once per packet: on a little-endian host a
    // second pass would swap them back.
    for (int off = PT_HDR_PAYLOAD_LEN; off < (int)PT_HDR_LEN; off += 2) {
        u16 v = rd16(p + off);
        std::memcpy(p + off, &v, 2);
    }
    return 0;
}
