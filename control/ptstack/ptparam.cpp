// Parameter protocol on the packet stack: which board a message concerns,
// the answers to presence, session, value and restart requests, and how
// they are sent.
#include "control/ptstack/ptparam.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/paramstate.h"

#include "control/ptstack/paramproto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>

namespace {

// A received parameter message, its header in host order.
struct ParamReq {
    u8 type = 0;
    u8 hdrFlags = 0;
    u16 sid = 0, dstType = 0, srcType = 0;
    u8 dstMac[6] = {}, srcMac[6] = {};
    u32 dstIp = 0, srcIp = 0;
    // Points into the received datagram, so it is valid only while that buffer is.
    const u8 *rest = nullptr; // elements behind the header
    u16 restLen = 0;
    // The requester asked for the answer at its own address; otherwise it goes to the group.
    bool unicast = false;
    // Can differ from srcIp, which is merely what the message claims; answer() compares the two.
    u32 pktIp = 0; // datagram sender, host order
};

// Splits a message into header fields and the elements behind them. It checks form only; whether
// the message concerns this board is up to strict_ok() or presence_ok().
bool parse(const PtRxBuf *buf, ParamReq *r)
{
    if (!buf || buf->length < (i32)PT_HDR_LEN + 2 || buf->length > (i32)PT_MAX_DGRAM)
        return false;
    const u8 *pl = buf->dgram + PT_HDR_LEN;
    u32 plen = (u32)buf->length - PT_HDR_LEN;
    if (pl[0] != PARAM_SUBPROTO)
        return false;
    r->type = pl[1];
    r->hdrFlags = buf->dgram[PT_HDR_FLAGS];
    r->pktIp = ntohl(buf->source.sin_addr.s_addr);
    u32 n = ptPktCmnGetParamHeader(pl + 2, plen - 2, &r->sid, &r->dstType, r->dstMac, &r->dstIp,
                                   &r->srcType, r->srcMac, &r->srcIp, 1);
    // n is the number of header bytes taken: with a payload of 50 and n = 20, the elements start
    // at 22 and 28 bytes remain.
    r->rest = pl + 2 + n;
    r->restLen = (u16)(plen - 2 - n);
    u8 flag = 0, len = 0;
    // Needs a status element with at least one byte and a nonzero flag; a missing or empty element
    // means an answer to the group.
    r->unicast = ptPktCmnFindAndGetParamTLV(r->rest, r->restLen, PARAM_TLV_REQ_STATUS, &len, &flag,
                                            1) >= 0 &&
                 len >= 1 && flag != 0;
    return true;
}

bool is_request(u8 t)
{
    return t == PARAM_PRESENCE_REQ || t == PARAM_SESSION_START_REQ || t == PARAM_SESSION_END_REQ ||
           t == PARAM_VALUE_SET_REQ || t == PARAM_VALUE_GET_REQ || t == PARAM_RESTART_REQ;
}
bool is_reply(u8 t)
{
    return t == PARAM_PRESENCE_REP || t == PARAM_SESSION_START_REP || t == PARAM_SESSION_END_REP ||
           t == PARAM_VALUE_SET_REP || t == PARAM_VALUE_GET_REP || t == PARAM_RESTART_REP;
}

// Multicast test on a host-order address: the top four bits are 1110, so the first byte is 224 to
// 239. 0xE1020304 masks to 0xE0000000 and matches.
bool is_group(u32 ip) { return (ip & 0xF0000000u) == 0xE0000000u; }

// Common exit for all parameter messages, from the application as well as the answers made here.
// Anything but a known request or reply of this protocol, or a message too long for the queue
// parameter, is refused with -1.
int send_param(const u8 *msg, u32 length, u32 dstIp, u16 dstPort, u8 fromApp, bool reliable)
{
    if (!msg || length < 2 || length > PT_MSGQ_MAX_PARAM - 12 - 10 || msg[0] != PARAM_SUBPROTO ||
        !(is_request(msg[1]) || is_reply(msg[1])))
        return -1;
    bool mc = is_group(dstIp);
    bool req = is_request(msg[1]);
    // Direction and destination choose the sub code: a request is 25 to one device and 26 to a
    // group, a reply 33 and 34.
    u32 sub = req ? (mc ? 26 : 25) : (mc ? 34 : 33);
    u8 ai[PT_ADDRINFO_MAX];
    u32 aiLen = ptPktCmnMakeAddrInfo(ai, dstIp, dstPort);
    PtMsgQMsg m;
    if (ptMsgQWriteHeaderAll(m.b, fromApp ? APP_MAIN : PROT_RX, req ? GenReq : GenRep,
                             12 + aiLen + length) != 0 ||
        ptMsgQWriteParamType3(m.b, sub, ai, aiLen, msg, length) == 0)
        return -1;
    // Group messages go without retransmission even if the caller asked for it.
    u8 flags = PT_FLAG_SUBCTL | (!mc && reliable ? PT_FLAG_RELIABLE : 0);
    return ptPktTxMakeAndSendPkt(m.b, flags, 0);
}

// The answer goes to the requester named in the header (port 5588) when it
// asked for unicast, else to the group. An answer to an address other than
// the datagram's sender goes once, so that a request cannot make the board
// retransmit at a third party.
int answer(const ParamReq &r, const u8 *msg, u32 len)
{
    if (r.unicast)
        return send_param(msg, len, r.srcIp, PT_SIG_PORT, 0, r.srcIp == r.pktIp);
    return send_param(msg, len, PT_MC_GROUP, PT_MC_PORT, 0, false);
}

// Answer addressed to the requester, with the request's session id.
int answer_requester(const ParamReq &r, u8 code, u8 status)
{
    // Used for refusals, where the peer stored in the session is a different one or none: the
    // whole address comes from the request. The result is 0 even if sending fails.
    u8 msg[PARAM_MSG_LEN];
    u32 n = ptPktCmnMakeParamGeneralMsg(msg, 0, code, r.sid, r.srcType, r.srcMac, r.srcIp, status);
    answer(r, msg, n);
    return 0;
}

// Id 0 stands for no session, so a request with id 0 cannot match. The peer's address must match
// as well as the id.
bool in_session(const ParamReq &r)
{
    return param_state().session_id != 0 && r.sid == param_state().session_id && r.srcIp == param_state().dst_ip;
}

// Address, MAC and device type must all be exactly this board's. Session and value requests need
// this, unlike presence requests, which may leave fields open.
bool strict_ok(const ParamReq &r)
{
    return r.dstIp == pt_local_ip() && std::memcmp(r.dstMac, param_state().local_mac, 6) == 0 &&
           r.dstType == ptPktCmnGetParamMyDevType();
}

bool devtype_fits(u16 t)
{
    // Type 0 addresses every device; an exact match needs no further look.
    if (t == 0 || t == ptPktCmnGetParamMyDevType())
        return true;
    // Low byte: application type. High byte: bits 2 to 4 configuration, bits 0 and 1 number.
    // 0x0605 gives type 5, configuration 1 and number 2. A part that is 0 is not checked, and the
    // last two fit if they share one bit with the board's own.
    u8 lo = (u8)t, hi = (u8)(t >> 8);
    if (lo && lo != ptPktCmnGetParamMyAppType())
        return false;
    u8 conf = (hi >> 2) & 7, num = hi & 3;
    if (conf && !(conf & ptPktCmnGetParamMyCPUConf()))
        return false;
    return !num || (num & ptPktCmnGetParamMyCPUNum());
}

// A zero address or MAC counts as a wildcard, so a requester can look for boards it does not know
// yet.
bool presence_ok(const ParamReq &r)
{
    static const u8 zero[6] = {};
    return (r.dstIp == 0 || r.dstIp == pt_local_ip()) &&
           (std::memcmp(r.dstMac, zero, 6) == 0 ||
            std::memcmp(r.dstMac, param_state().local_mac, 6) == 0) &&
           devtype_fits(r.dstType);
}

int notify(const PtRxBuf *buf, u8 code, u32 subUnicast)
{
    ParamReq r;
    if (!parse(buf, &r) || !strict_ok(r) || !ptMsgQCheckRcvMsgQOpened(APP_MAIN))
        return -1;
    // A message that came by multicast gets the next code: 21 instead of 20 for requests, 29
    // instead of 28 for replies.
    u32 sub = (r.hdrFlags & PT_FLAG_MULTICAST) ? subUnicast + 1 : subUnicast;
    // The application gets the payload from the sub-protocol byte on, without the packet header.
    if (ptMsgQSendType3Msg(pt_links().rx_queues[APP_MAIN], PROT_RX, code, sub, nullptr, 0,
                           buf->dgram + PT_HDR_LEN, (u32)buf->length - PT_HDR_LEN) == 0)
        return 0;
    // EAGAIN means the queue is full for now, which the caller must be able to tell from a message
    // that was rejected.
    return errno == EAGAIN ? PT_RX_REFUSED : -1;
}

// Clears the id and the stored peer together, as in_session() relies on both.
void end_session()
{
    param_state().session_id = 0;
    ptPktCmnSetParamDstHdrValue(0, nullptr, 0);
}

} // namespace

int ptPktTxSendParamFormatedMsg(const u8 *msg, u32 length, u32 dstIp, u16 dstPort, u8 fromApp)
{
    return send_param(msg, length, dstIp, dstPort, fromApp, true);
}

// Mode 1 asks for an exact match; any other value accepts the wildcards of a presence request. A
// malformed message gives 0.
int ptPktRxProcessSubCtlParamCheckHdrMyDevID(const PtRxBuf *buf, u8 mode)
{
    ParamReq r;
    if (!parse(buf, &r))
        return 0;
    return (mode == 1 ? strict_ok(r) : presence_ok(r)) ? 1 : 0;
}

int ptPktRxProcessSubCtlParamNotifyReq(const PtRxBuf *buf) { return notify(buf, GenReq, 20); }
int ptPktRxProcessSubCtlParamNotifyRep(const PtRxBuf *buf) { return notify(buf, GenRep, 28); }

// Requests have a handler each, while replies all go to the application, as this side keeps no
// record of requests sent.
int ptPktRxProcessSubCtlParamMsg(const PtRxBuf *buf)
{
    if (!buf || buf->length < (i32)PT_HDR_LEN + 2)
        return -1;
    switch (buf->dgram[PT_HDR_LEN + 1]) {
    case PARAM_PRESENCE_REQ:
        return ptPktRxProcessSubCtlParamPresenceReq(buf);
    case PARAM_SESSION_START_REQ:
        return ptPktRxProcessSubCtlParamSessionStartReq(buf);
    case PARAM_SESSION_END_REQ:
        return ptPktRxProcessSubCtlParamSessionEndReq(buf);
    case PARAM_VALUE_SET_REQ:
        return ptPktRxProcessSubCtlParamValueSetReq(buf);
    case PARAM_VALUE_GET_REQ:
        return ptPktRxProcessSubCtlParamValueGetReq(buf);
    case PARAM_RESTART_REQ:
        return ptPktRxProcessSubCtlParamRestartReq(buf);
    case PARAM_PRESENCE_REP:
    case PARAM_SESSION_START_REP:
    case PARAM_SESSION_END_REP:
    case PARAM_VALUE_SET_REP:
    case PARAM_VALUE_GET_REP:
    case PARAM_RESTART_REP:
        return ptPktRxProcessSubCtlParamNotifyRep(buf);
    default:
        return -1;
    }
}

int ptPktRxProcessSubCtlParamPresenceReq(const PtRxBuf *buf)
{
    ParamReq r;
    if (!parse(buf, &r) || !presence_ok(r))
        return -1;
    // Tells whether this requester could work with the board: with no session, a request with id 0
    // is accepted; during session 7, only one with id 7 from the session's peer.
    bool accepted = r.sid == param_state().session_id &&
                    (param_state().session_id == 0 || param_state().dst_ip == r.srcIp);
    u8 msg[PARAM_MSG_LEN];
    // The reply carries session id 0, whatever id the request had.
    u32 n = ptPktCmnMakeParamGeneralMsg(msg, 0, PARAM_PRESENCE_REP, 0, r.srcType, r.srcMac, r.srcIp,
                                        accepted ? 1 : 0);
    answer(r, msg, n);
    return 0;
}

int ptPktRxProcessSubCtlParamSessionStartReq(const PtRxBuf *buf)
{
    ParamReq r;
    if (!parse(buf, &r) || !strict_ok(r))
        return -1;
    // A running session is not taken over: another requester gets status 0. The same peer
    // repeating its start with the same id is accepted again.
    if (param_state().session_id != 0 && !in_session(r))
        return answer_requester(r, PARAM_SESSION_START_REP, 0);
    // Session and peer are stored before the reply is built, as the builder is given neither of
    // them as an argument.
    param_state().session_id = r.sid;
    ptPktCmnSetParamDstHdrValue(r.srcType, r.srcMac, r.srcIp);
    u8 msg[PARAM_MSG_LEN];
    answer(r, msg, ptPktCmnMakeParamSessionStartMsg(msg, 1, 0));
    return 0;
}

int ptPktRxProcessSubCtlParamSessionEndReq(const PtRxBuf *buf)
{
    ParamReq r;
    if (!parse(buf, &r) || !strict_ok(r))
        return -1;
    if (!in_session(r))
        return answer_requester(r, PARAM_SESSION_END_REP, 0);
    u8 msg[PARAM_MSG_LEN];
    // The reply is built while the session is still in place; end_session() would already have
    // wiped the id and the peer.
    answer(r, msg, ptPktCmnMakeParamSessionEndMsg(msg, 1, 0));
    end_session();
    return 0;
}

// A value request goes to the notify handler in notify mode and is served
// within the session only, for its own peer. False, with the handler's
// result in *rc, when it is not served here.
static bool value_request(const PtRxBuf *buf, ParamReq *r, int *rc)
{
    *rc = -1;
    if (!parse(buf, r) || !strict_ok(*r))
        return false;
    // In notify mode the application decides, so the session is not checked here and no answer is
    // sent from this side.
    if (param_state().ta_notify) {
        *rc = ptPktRxProcessSubCtlParamNotifyReq(buf);
        return false;
    }
    // Outside the session *rc is still -1, so the caller drops the request without an answer.
    return in_session(*r);
}

int ptPktRxProcessSubCtlParamValueSetReq(const PtRxBuf *buf)
{
    ParamReq r;
    int rc;
    if (!value_request(buf, &r, &rc))
        return rc;
    // The values follow the status element.
    const u8 *v = r.rest;
    u16 vlen = r.restLen;
    // Skips type, length and value: a length of 1 moves v by 3 bytes. The bound keeps vlen from
    // wrapping below zero; an element longer than the rest is left in place.
    if (vlen >= 2 && v[0] == PARAM_TLV_REQ_STATUS && 2u + v[1] <= vlen) {
        vlen = (u16)(vlen - 2 - v[1]);
        v += 2 + v[1];
    }
    bool ok = ptPktCmnWriteParamFromMsgData(vlen ? v : nullptr, vlen) == 0;
    u8 msg[PARAM_MSG_LEN];
    answer(r, msg, ptPktCmnMakeParamCommonValueSetMsg(msg, ok ? 1 : 0, 0));
    // A failed write ends the session, but only after the requester has been told with status 0.
    if (!ok)
        end_session();
    return 0;
}

int ptPktRxProcessSubCtlParamValueGetReq(const PtRxBuf *buf)
{
    ParamReq r;
    int rc;
    if (!value_request(buf, &r, &rc))
        return rc;
    // Larger than the other replies' buffers, because the requested values are appended behind the
    // header part.
    u8 msg[PT_MSGQ_MAX_PARAM];
    u32 n = ptPktCmnMakeParamCommonValueGetMsg(msg, 1, 0);
    // r.rest names the values wanted; what is read goes in behind the n bytes already written, and
    // the length grows by as much.
    n += ptPktCmnReadParamIntoMsgBuf(r.rest, r.restLen, msg + n);
    answer(r, msg, n);
    return 0;
}

int ptPktRxProcessSubCtlParamRestartReq(const PtRxBuf *buf)
{
    // Only notify mode passes the restart on, and notify() then checks that it is addressed to
    // this board. Otherwise the request is taken with 0 and not answered.
    if (param_state().ta_notify)
        return ptPktRxProcessSubCtlParamNotifyReq(buf);
    return 0;
}
