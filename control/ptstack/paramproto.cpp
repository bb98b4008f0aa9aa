// Parameter protocol: message layout, builders and parsers, the board's
// device type and the session state answered by the packet stack.
#include "control/ptstack/paramproto.h"
#include "control/ptstack/paramstate.h"

#include "control/ptstack/ptstack.h"

#include <arpa/inet.h>
#include <cstring>

// Builds and parses parameter protocol messages and keeps the session number, the session counter
// and the destination that outgoing messages carry. ptPktCmnInitParamVars has to run first, since
// it copies the board's MAC address used in each header. The message makers pass through
// session_msg to ptPktCmnMakeParamGeneralMsg, which writes two leading bytes, a header of seven
// elements and one status element. Parsing goes the other way: ptPktCmnGetParamHeader returns
// where the header ends, and ptPktCmnFindAndGetParamTLV searches an element list by type. The
// state is shared without a lock in this code.
static u16 g_usParamDstDevType;
static u8 g_aucParamDstMACAddr[6];

namespace {

ParamState s_param;

constexpr u8 CPU_CONF = 1;
constexpr u8 CPU_NUM = 1;
constexpr u8 APP_TYPE = 40;

// Value length of each header element, by type 49..55.
constexpr u8 kHdrLen[7] = {2, 2, 6, 4, 2, 6, 4};

// The value must already be in network order; its bytes are copied as they lie in memory.
u32 put_u16_tlv(u8 *at, u8 type, u16 netValue) { return ptPktCmnSetParamTLV(at, type, 2, &netValue); }
u32 put_u32_tlv(u8 *at, u8 type, u32 netValue) { return ptPktCmnSetParamTLV(at, type, 4, &netValue); }

// Takes the destination from the stored values, so these must be set before a message is made. Any
// non-zero request becomes 1, because the general builder tests for exactly 1.
u32 session_msg(u8 *buffer, u8 reqCode, u8 repCode, u16 session, u8 status, u8 request)
{
    return ptPktCmnMakeParamGeneralMsg(buffer, request ? 1 : 0, request ? reqCode : repCode, session,
                                       g_usParamDstDevType, g_aucParamDstMACAddr,
                                       s_param.dst_ip, status);
}

} // namespace

ParamState &param_state() { return s_param; }

int ptPktCmnInitParamVars()
{
    s_param.ta_notify = 0;
    s_param.session_id = 0;
    // The counter is advanced before use, so the first session number installed after this is 2.
    s_param.seq = 1;
    ptPktCmnSetParamDstHdrValue(0, nullptr, 0);
    std::memcpy(s_param.local_mac, pt_local_mac(), 6);
    return 0;
}

// Returns the bytes written, up to 257, or 0 with nothing written. A null value is accepted only
// with length 0. The room at the destination is the caller's duty, as no size is passed in.
u32 ptPktCmnSetParamTLV(void *at, u8 type, u8 length, const void *value)
{
    if (!at || (length && !value))
        return 0;
    u8 *p = (u8 *)at;
    p[0] = type;
    p[1] = length;
    if (length)
        std::memcpy(p + 2, value, length);
    return 2u + length;
}

// The element must fit whole into avail, or nothing is read and 0 is returned. The copy is cut at
// cap while length reports the full size: a 6-byte value with cap 4 copies 4 bytes, sets length to
// 6 and returns 8.
u32 ptPktCmnGetParamTLV(const u8 *element, u32 avail, u8 *type, u8 *length, void *value, u32 cap)
{
    if (!element || avail < 2 || 2u + element[1] > avail)
        return 0;
    if (type)
        *type = element[0];
    if (length)
        *length = element[1];
    if (value && element[1])
        std::memcpy(value, element + 2, element[1] < cap ? element[1] : cap);
    return 2u + element[1];
}

// Returns the offset of the first match, which may be 0, so test for a negative result. On failure
// the outputs keep their old contents.
int ptPktCmnFindAndGetParamTLV(const u8 *elements, u16 length, u8 type, u8 *lenOut,
                               void *valueOut, u32 cap)
{
    if (!elements)
        return -1;
    u32 off = 0;
    while (off + 2 <= length) {
        u32 n = 2u + elements[off + 1];
        // Checked before the type is compared, so a broken element ends the search even when it is
        // the one wanted.
        if (off + n > length)
            return -1; // the element runs past the list
        if (elements[off] == type) {
            ptPktCmnGetParamTLV(elements + off, length - off, nullptr, lenOut, valueOut, cap);
            return (int)off;
        }
        off += n;
    }
    return -1;
}

// Expects numbers in network order and writes 40 bytes: three 2-byte values, two 4-byte values and
// two MAC addresses, each with 2 bytes in front. A null MAC address is written as zeros, which
// keeps the length fixed.
u32 ptPktCmnSetParamHeader(u8 *at, u16 sessionId, u16 dstDevType, const u8 *dstMac, u32 dstIp,
                           u16 ownDevType, const u8 *ownMac, u32 ownIp)
{
    if (!at)
        return 0;
    static const u8 zero[6] = {};
    u32 n = 0;
    n += put_u16_tlv(at + n, PARAM_TLV_SESSION_ID, sessionId);
    n += put_u16_tlv(at + n, PARAM_TLV_DST_DEVTYPE, dstDevType);
    n += ptPktCmnSetParamTLV(at + n, PARAM_TLV_DST_MAC, 6, dstMac ? dstMac : zero);
    n += put_u32_tlv(at + n, PARAM_TLV_DST_IP, dstIp);
    n += put_u16_tlv(at + n, PARAM_TLV_SRC_DEVTYPE, ownDevType);
    n += ptPktCmnSetParamTLV(at + n, PARAM_TLV_SRC_MAC, 6, ownMac ? ownMac : zero);
    n += put_u32_tlv(at + n, PARAM_TLV_SRC_IP, ownIp);
    return n;
}

// Reads up to seven header elements in whatever order they come and returns the offset of the
// first byte after them, 40 for a complete header. A repeated type overwrites the earlier value,
// and fields not found keep what the caller had put there.
u32 ptPktCmnGetParamHeader(const u8 *elements, u32 length, u16 *sessionId, u16 *dstDevType,
                           u8 *dstMac, u32 *dstIp, u16 *srcDevType, u8 *srcMac, u32 *srcIp,
                           u8 convert)
{
    if (!elements)
        return 0;
    void *outs[7] = {sessionId, dstDevType, dstMac, dstIp, srcDevType, srcMac, srcIp};
    u32 off = 0;
    for (int k = 0; k < 7 && off + 2 <= length; k++) {
        u8 t = elements[off];
        // A type outside the header range is taken as the start of the body. This test must come
        // before the subtraction, which would otherwise index past the tables.
        if (t < PARAM_TLV_SESSION_ID || t > PARAM_TLV_SRC_IP)
            break;
        u8 idx = (u8)(t - PARAM_TLV_SESSION_ID), len = elements[off + 1];
        // An element of the wrong size or running past the list ends the header.
        if (len != kHdrLen[idx] || off + 2 + len > length)
            break;
        const u8 *v = elements + off + 2;
        // A null output skips the value but still steps over the element. With convert set,
        // numbers are put together byte by byte into host order, which also copes with odd
        // offsets; MAC addresses are copied unchanged either way.
        if (void *o = outs[idx]) {
            if (convert && len == 2)
                *(u16 *)o = (u16)(v[0] << 8 | v[1]);
            else if (convert && len == 4)
                *(u32 *)o = (u32)v[0] << 24 | (u32)v[1] << 16 | (u32)v[2] << 8 | v[3];
            else
                std::memcpy(o, v, len);
        }
        off += 2u + len;
    }
    return off;
}

// Takes numbers in host order and converts them here. The result is 45 bytes long: 2 leading
// bytes, 40 of header and 3 for the status element.
u32 ptPktCmnMakeParamGeneralMsg(u8 *buffer, u8 request, u8 code, u16 sessionId, u16 dstDevType,
                                const u8 *dstMac, u32 dstIp, u8 status)
{
    if (!buffer)
        return 0;
    buffer[0] = PARAM_SUBPROTO;
    buffer[1] = code;
    u32 n = 2;
    n += ptPktCmnSetParamHeader(buffer + n, htons(sessionId), htons(dstDevType), dstMac,
                                htonl(dstIp), htons(ptPktCmnGetParamMyDevType()),
                                s_param.local_mac, htonl(pt_local_ip()));
    // The status is inverted on the wire: 1 is sent as 0, and every other value as 1.
    u8 v = status == 1 ? 0 : 1;
    n += ptPktCmnSetParamTLV(buffer + n, request == 1 ? PARAM_TLV_REQ_STATUS : PARAM_TLV_REP_STATUS,
                             1, &v);
    return n;
}

// Presence is sent with session number 0 instead of the current one, unlike the session messages
// below.
u32 ptPktCmnMakeParamPresenceMsg(u8 *buffer, u8 status, u8 request)
{
    return session_msg(buffer, PARAM_PRESENCE_REQ, PARAM_PRESENCE_REP, 0, status, request);
}
u32 ptPktCmnMakeParamSessionStartMsg(u8 *buffer, u8 status, u8 request)
{
    return session_msg(buffer, PARAM_SESSION_START_REQ, PARAM_SESSION_START_REP,
                       s_param.session_id, status, request);
}
u32 ptPktCmnMakeParamSessionEndMsg(u8 *buffer, u8 status, u8 request)
{
    return session_msg(buffer, PARAM_SESSION_END_REQ, PARAM_SESSION_END_REP, s_param.session_id,
                       status, request);
}
u32 ptPktCmnMakeParamRestartMsg(u8 *buffer, u8 status, u8 request)
{
    return session_msg(buffer, PARAM_RESTART_REQ, PARAM_RESTART_REP, s_param.session_id, status,
                       request);
}
u32 ptPktCmnMakeParamCommonValueSetMsg(u8 *buffer, u8 status, u8 request)
{
    return session_msg(buffer, PARAM_VALUE_SET_REQ, PARAM_VALUE_SET_REP, s_param.session_id,
                       status, request);
}
u32 ptPktCmnMakeParamCommonValueGetMsg(u8 *buffer, u8 status, u8 request)
{
    return session_msg(buffer, PARAM_VALUE_GET_REQ, PARAM_VALUE_GET_REP, s_param.session_id,
                       status, request);
}

u8 ptPktCmnGetParamMyCPUConf() { return CPU_CONF; }
u8 ptPktCmnGetParamMyCPUNum() { return CPU_NUM; }
u8 ptPktCmnGetParamMyAppType() { return APP_TYPE; }
// Puts the configuration in bits 2 to 4 and the number in bits 0 and 1, giving 1 << 2 | 1 = 5.
u8 ptPktCmnGetParamMyCPUType() { return (u8)(((CPU_CONF & 7) << 2) | (CPU_NUM & 3)); }
// The CPU type forms the high byte and the application type the low one: 5 << 8 | 40 = 0x0528.
u16 ptPktCmnGetParamMyDevType() { return (u16)(ptPktCmnGetParamMyCPUType() << 8 | APP_TYPE); }

// Uses up one counter value per call and makes it the session number of the messages built
// afterwards.
u16 ptPktCmnInstallParamNewSessionID()
{
    s_param.session_id = ptPktCmnGetParamNextSessionSeqNum();
    return s_param.session_id;
}
int ptPktCmnSetParamSessionID(u16 id)
{
    s_param.session_id = id;
    return 0;
}
u16 ptPktCmnGetParamSessionID() { return s_param.session_id; }
u16 ptPktCmnGetParamCurSessionSeqNum() { return s_param.seq; }
// Advances the counter despite its name; ptPktCmnGetParamCurSessionSeqNum reads it without a
// change. After PARAM_SEQ_MAX it goes back to 1, so 0 is never handed out.
u16 ptPktCmnGetParamNextSessionSeqNum()
{
    s_param.seq = s_param.seq < PARAM_SEQ_MAX ? (u16)(s_param.seq + 1) : 1;
    return s_param.seq;
}

int ptPktCmnSetParamDstHdrValue(u16 devType, const u8 *mac, u32 ip)
{
    g_usParamDstDevType = devType;
    ptPktCmnSetParamDstMACAddr(mac);
    s_param.dst_ip = ip;
    return 0;
}
int ptPktCmnGetParamDstHdrValue(u16 *devType, u8 *mac, u32 *ip)
{
    if (devType)
        *devType = g_usParamDstDevType;
    if (mac)
        std::memcpy(mac, g_aucParamDstMACAddr, 6);
    if (ip)
        *ip = s_param.dst_ip;
    return 0;
}
int ptPktCmnSetParamDstDevType(u16 devType)
{
    g_usParamDstDevType = devType;
    return 0;
}
u16 ptPktCmnGetParamDstDevType() { return g_usParamDstDevType; }
int ptPktCmnSetParamDstIPAddr(u32 ip)
{
    s_param.dst_ip = ip;
    return 0;
}
u32 ptPktCmnGetParamDstIPAddr() { return s_param.dst_ip; }
// A null pointer clears the address to zeros instead of keeping the old one.
int ptPktCmnSetParamDstMACAddr(const u8 *mac)
{
    if (mac)
        std::memcpy(g_aucParamDstMACAddr, mac, 6);
    else
        std::memset(g_aucParamDstMACAddr, 0, 6);
    return 0;
}
// Points at the live array, so a later change of the destination shows through a pointer kept by
// the caller.
const u8 *ptPktCmnGetParamDstMACAddrPtr() { return g_aucParamDstMACAddr; }
int ptPktCmnSetParamTAReqNotifyMode(u8 on)
{
    s_param.ta_notify = on;
    return 0;
}
u8 ptPktCmnGetParamTAReqNotifyMode() { return s_param.ta_notify; }

// An empty or null list counts as success, while any other list returns -1 whatever the lookups
// find.
int ptPktCmnWriteParamFromMsgData(const u8 *elements, u16 length)
{
    if (!elements || !length)
        return 0;
    // The board defines no common value: each one asked for is refused.
    for (u8 t = PARAM_TLV_VALUE_FIRST; t <= PARAM_TLV_VALUE_LAST; t++)
        (void)ptPktCmnFindAndGetParamTLV(elements, length, t, nullptr, nullptr, 0);
    return -1;
}

// Nothing is written to the buffer, and the 0 returned tells the caller that no bytes were added.
u32 ptPktCmnReadParamIntoMsgBuf(const u8 *elements, u16 length, u8 *)
{
    if (elements)
        for (u8 t = PARAM_TLV_VALUE_FIRST; t <= PARAM_TLV_VALUE_LAST; t++)
            (void)ptPktCmnFindAndGetParamTLV(elements, length, t, nullptr, nullptr, 0);
    return 0;
}

// A character that is no hex digit gives 0, which the caller cannot tell from the digit '0'.
static u8 hex_digit(u8 c)
{
    if (c >= '0' && c <= '9')
        return (u8)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (u8)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (u8)(c - 'A' + 10);
    return 0;
}

// Reads at most two characters, the first as the high half: "A7" gives 0xA7 and "7" gives 0x70.
u8 ptPktCmnGetByteValueFromByteHexString(const u8 *text)
{
    if (!text)
        return 0;
    u8 hi = hex_digit(text[0]);
    // The second character is read only when the first is not the terminator, so an empty string
    // is not read past its end.
    u8 lo = text[0] ? hex_digit(text[1]) : 0;
    return (u8)(hi << 4 | lo);
}
