// NAT discovery client: message layout, builders and parsers, state table,
// start of a run and the accessors of the call-server link.
#include "control/ptstack/natcli.h"
#include "control/ptstack/natstate.h"

#include "control/ptstack/ptnat.h"
#include "control/ptstack/ptstack.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

// Keeps the single record of a NAT discovery run and builds and parses the binding messages such a
// run exchanges. A run starts in ptPktCmnStartSTUNProc, which marks the steps of the chosen
// procedure and sends the first binding request; the stack's side then advances the same record
// through stun_client(). The accessors touch its fields without a lock, so a caller asking during
// a run can see values from different moments. Builders append elements at a running offset and
// take network order, while stun_get_addr checks bounds and hands back host order.
constexpr StunClientState initial_stun()
{
    StunClientState s{};
    s.step = STUN_STEPS;
    for (u32 &w : s.state)
        w = STUN_ST_NOT_SET;
    s.timer = PT_TMR_INVALID_ID;
    return s;
}

// Initialised at compile time, so code running in other static initialisers already finds the
// states at "not set" and no timer.
constinit StunClientState s_stun = initial_stun();

} // namespace

StunClientState &stun_client() { return s_stun; }
void stun_set_enabled(u8 on) { s_stun.enabled = on; }
u32 stun_msg_dst_ip() { return s_stun.msg_dst_ip; }
void stun_note_msg_dst_ip(u32 ip) { s_stun.msg_dst_ip = ip; }
u32 stun_mapped_ip() { return s_stun.mapped_ip; }
// Drops the id without cancelling anything; it fits only when the timer itself is already gone.
void stun_clear_timer() { s_stun.timer = PT_TMR_INVALID_ID; }

namespace {

// A failed run counts as ended too, so the getters that rely on this report an end, not a success.
bool run_ended()
{
    u32 s = s_stun.state[STUN_OVERALL];
    return s == STUN_ST_DONE || s == STUN_ST_TIMEOUT;
}

// Steps set to be run by each procedure; the rest are not part of the run.
constexpr u8 kProcSteps[3] = {0x01, 0x11, 0x1F};

} // namespace

// Clears addresses, results and step states but keeps the enabled switch and the timer id. The
// switch must be set before this call, because the overall state is derived from it.
int ptPktCmnInitSTUNVars()
{
    s_stun.mapped_ip = 0;
    s_stun.mapped_port = 0;
    s_stun.server2_ip = 0;
    s_stun.server2_port = 0;
    s_stun.req_tlv_ip = s_stun.req_sock_ip = 0;
    s_stun.req_tlv_port = s_stun.req_sock_port = 0;
    s_stun.rep_tlv_ip = s_stun.rep_sock_ip = 0;
    s_stun.rep_tlv_port = s_stun.rep_sock_port = 0;
    s_stun.msg_dst_ip = 0;
    s_stun.msg_dst_port = 0;
    s_stun.proc = 0;
    s_stun.step = STUN_STEPS;
    s_stun.report_by_msgq = 0;
    s_stun.error_code = 0;
    for (u32 i = 0; i < STUN_STEPS; i++)
        s_stun.state[i] = STUN_ST_NOT_SET;
    s_stun.state[STUN_OVERALL] = s_stun.enabled ? STUN_ST_IDLE : STUN_ST_NOT_SET;
    return 0;
}

// Accepts a run only when the client is enabled and the overall state is idle, done or timed out,
// so a running one is never restarted. Addresses found by an earlier run are not cleared here.
int ptPktCmnStartSTUNProc(u32 proc, u32 serverIp, u32 port)
{
    u32 overall = s_stun.state[STUN_OVERALL];
    if (!s_stun.enabled || proc >= 3 ||
        (overall != STUN_ST_IDLE && overall != STUN_ST_DONE && overall != STUN_ST_TIMEOUT))
        return -1;
    // Bit i of the mask stands for step i. Procedure 1 has 0x11, so steps 0 and 4 become idle and
    // steps 1 to 3 are marked as not run. The proc check above keeps the table index in range.
    for (u32 i = 0; i < STUN_STEPS; i++)
        s_stun.state[i] = (kProcSteps[proc] >> i) & 1 ? STUN_ST_IDLE : STUN_ST_NOT_RUN;
    s_stun.proc = (u8)proc;
    s_stun.step = 0;
    s_stun.error_code = 0;
    // Both states are set to running before the request is sent, since the receive thread may
    // handle the answer before the send call returns; setting them afterwards could overwrite its
    // progress.
    s_stun.state[0] = STUN_ST_RUNNING;
    s_stun.state[STUN_OVERALL] = STUN_ST_RUNNING;
    if (ptPktTxMakeAndSendSTUNBindReqMsg(serverIp, (u16)port, 0, 0, 0, 0) != 0) {
        s_stun.state[0] = STUN_ST_FAILED;
        // The overall state has to leave "running" here, or each later start would be refused.
        s_stun.state[STUN_OVERALL] = STUN_ST_TIMEOUT;
        return -1;
    }
    return 0;
}

u8 ptPktCmnCheckSTUNEnabled() { return s_stun.enabled; }

int ptPktCmnEnableSTUN(u32 on)
{
    u8 v = on ? 1 : 0;
    // Repeating the present setting leaves a run's state alone; only a real change resets the
    // overall word. The step words are not touched.
    if (v != s_stun.enabled) {
        s_stun.state[STUN_OVERALL] = v ? STUN_ST_IDLE : STUN_ST_NOT_SET;
        s_stun.enabled = v;
    }
    return 0;
}

int ptPktCmnEnableSTUNReportByMsgQ(u32 on)
{
    s_stun.report_by_msgq = on ? 1 : 0;
    return 0;
}

// The outputs are filled even when the result is -1, so the result decides whether they belong to
// an ended run. After a failed run the result is 0 as well, and the address may still be 0.
int ptPktCmnGetSTUNCurMappedAddr(u32 *addr, u16 *port)
{
    if (addr)
        *addr = s_stun.mapped_ip;
    if (port)
        *port = s_stun.mapped_port;
    return s_stun.enabled && run_ended() ? 0 : -1;
}

// Changes no state word: stun_mapped_ip gives the forced address at once, but
// ptPktCmnGetSTUNCurMappedAddr still returns -1 until a run has ended.
int ptPktCmnForceSTUNMappedAddr(u32 addr, u32 port)
{
    s_stun.mapped_ip = addr;
    s_stun.mapped_port = (u16)port;
    return 0;
}

int ptPktCmnSet2ndSTUNServerInfo(u32 addr, u32 port)
{
    s_stun.server2_ip = addr;
    s_stun.server2_port = (u16)port;
    return 0;
}

int ptPktCmnGetSTUNReqPeerAddr(u32 *tlvIp, u16 *tlvPort, u32 *sockIp, u16 *sockPort)
{
    if (tlvIp)
        *tlvIp = s_stun.req_tlv_ip;
    if (tlvPort)
        *tlvPort = s_stun.req_tlv_port;
    if (sockIp)
        *sockIp = s_stun.req_sock_ip;
    if (sockPort)
        *sockPort = s_stun.req_sock_port;
    return s_stun.enabled && run_ended() ? 0 : -1;
}

int ptPktCmnGetSTUNRepPeerAddr(u32 *tlvIp, u16 *tlvPort, u32 *sockIp, u16 *sockPort)
{
    if (tlvIp)
        *tlvIp = s_stun.rep_tlv_ip;
    if (tlvPort)
        *tlvPort = s_stun.rep_tlv_port;
    if (sockIp)
        *sockIp = s_stun.rep_sock_ip;
    if (sockPort)
        *sockPort = s_stun.rep_sock_port;
    return s_stun.enabled && run_ended() ? 0 : -1;
}

// An address translator on the way rewrites the packet's sender but not the source element inside
// it, so a difference reveals one. Ports are not compared, and before any request both addresses
// are 0, which reads as no translation.
int ptPktCmnCheckSTUNReqPeerNATEnv()
{
    return s_stun.req_tlv_ip != s_stun.req_sock_ip ? 1 : 0;
}

int ptPktCmnCheckSTUNRepPeerNATEnv()
{
    return s_stun.rep_tlv_ip != s_stun.rep_sock_ip ? 1 : 0;
}

u32 ptPktCmnGetSTUNProcType() { return s_stun.proc; }

// The switch is tested as well because stun_set_enabled alone leaves the stored state word
// unchanged.
u32 ptPktCmnGetSTUNProcState()
{
    return s_stun.enabled ? s_stun.state[STUN_OVERALL] : STUN_ST_NOT_SET;
}

u32 ptPktCmnGetSTUNStepState(i32 step)
{
    // Index 5 is allowed and gives the overall word as stored, without the test of the switch.
    if (step < 0 || step > (i32)STUN_OVERALL)
        return STUN_ST_NOT_SET;
    return s_stun.state[step];
}

// A result of 0 means nothing was written, so a builder adding it to its offset simply leaves the
// element out.
u32 ptPktCmnSetSTUNAddrTLV(u8 *at, u8 type, u8 family, u16 port, u32 ipv4)
{
    if (!at || family != STUN_FAMILY_IPV4)
        return 0;
    at[0] = type;
    // The length counts the 8 bytes after the type and length bytes: a zero, the family, the port
    // and the address.
    at[1] = 8;
    at[2] = 0;
    at[3] = family;
    std::memcpy(at + 4, &port, 2); // already in network order
    std::memcpy(at + 6, &ipv4, 4);
    return STUN_ADDR_TLV_LEN;
}

u32 ptPktCmnSetSTUNChangeReqTLV(u8 *at, u16 flags)
{
    // The flags arrive in network order and are swapped only for this test. htons(3) passes and is
    // stored as 00 03; htons(4) has an unknown bit and is refused.
    if (!at || (ntohs(flags) & ~(u16)(STUN_CHANGE_IP | STUN_CHANGE_PORT)))
        return 0;
    at[0] = STUN_TLV_CHANGE_REQ;
    at[1] = 2;
    std::memcpy(at + 2, &flags, 2);
    return STUN_U16_TLV_LEN;
}

u32 ptPktCmnSetSTUNErrCodeTLV(u8 *at, u16 code)
{
    if (!at)
        return 0;
    at[0] = STUN_TLV_ERR_CODE;
    at[1] = 2;
    std::memcpy(at + 2, &code, 2);
    return STUN_U16_TLV_LEN;
}

int ptPktCmnGetSTUNAddrTLV(const u8 *element, u8 *type, u8 *length, u8 *family, u8 *port,
                           u8 *ipv4)
{
    if (!element)
        return -1;
    if (type)
        *type = element[0];
    if (length)
        *length = element[1];
    if (family)
        *family = element[3];
    if (port)
        std::memcpy(port, element + 4, 2);
    if (ipv4)
        std::memcpy(ipv4, element + 6, 4);
    return 0;
}

static int get_u16_tlv(const u8 *element, u8 *type, u8 *length, u8 *value)
{
    if (!element)
        return -1;
    if (type)
        *type = element[0];
    if (length)
        *length = element[1];
    if (value)
        std::memcpy(value, element + 2, 2);
    return 0;
}

int ptPktCmnGetSTUNChangeReqTLV(const u8 *element, u8 *type, u8 *length, u8 *flags)
{
    return get_u16_tlv(element, type, length, flags);
}

int ptPktCmnGetSTUNErrCodeTLV(const u8 *element, u8 *type, u8 *length, u8 *code)
{
    return get_u16_tlv(element, type, length, code);
}

// Walks the list by each element's length byte. With address elements at 0 and 10, a search for a
// third type goes from offset 0 to 10 to 20. Offset 0 is a valid hit, and every step moves at
// least 2 bytes, so the walk ends.
int ptPktCmnGetSTUNTLVTypeIndex(const u8 *elements, i32 length, u8 type)
{
    if (!elements || length < 0)
        return -1;
    i32 off = 0;
    for (;;) {
        if (off >= length)
            return -1;
        if (elements[off] == type)
            return off;
        // With fewer than 3 bytes left, no further element can follow this one; stopping here also
        // keeps the length byte read below inside the list.
        if (length - off < 3)
            return -1;
        off += 2 + elements[off + 1];
    }
}

const u8 *stun_find_tlv(const u8 *elements, i32 length, u8 type, u32 need)
{
    int i = ptPktCmnGetSTUNTLVTypeIndex(elements, length, type);
    // The search can match on the very last byte, so the length byte must be shown to exist before
    // it is read.
    if (i < 0 || length - i < 2)
        return nullptr;
    const u8 *e = elements + i;
    // In a list of 20 bytes with the element at 10, a length of 8 just fits, while 9 would need 11
    // bytes and gives null. A too short first element is not skipped in favour of a later one of
    // the same type.
    if (e[1] < need || (i32)(2 + e[1]) > length - i)
        return nullptr;
    return e;
}

bool stun_get_addr(const u8 *elements, i32 length, u8 type, u32 *ip, u16 *port)
{
    // Asking for 8 value bytes makes e[9], the last byte read below, lie inside the list.
    const u8 *e = stun_find_tlv(elements, length, type, 8);
    if (!e)
        return false;
    if (port)
        *port = (u16)(e[4] << 8 | e[5]);
    if (ip)
        *ip = (u32)e[6] << 24 | (u32)e[7] << 16 | (u32)e[8] << 8 | e[9];
    return true;
}

// Writes the 22 bytes each message starts with: sub-protocol, type, and the source and destination
// elements. The buffer must be non-null, which the builders check first.
static u32 put_hdr(u8 *buffer, u8 msgType, u32 dstIp, u32 dstPort)
{
    buffer[0] = STUN_SUBPROTO;
    buffer[1] = msgType;
    u32 n = 2;
    n += ptPktCmnSetSTUNAddrTLV(buffer + n, STUN_TLV_SRC_ADDR, STUN_FAMILY_IPV4,
                                ptPktTxGetSigPort(), htonl(pt_local_ip()));
    n += ptPktCmnSetSTUNAddrTLV(buffer + n, STUN_TLV_DST_ADDR, STUN_FAMILY_IPV4, (u16)dstPort,
                                dstIp);
    return n;
}

// The length is 22 bytes, plus 10 with a response address and 4 with change flags, so at most 36.
// Zero leaves an optional element out.
u32 ptPktCmnMakeSTUNBindReqMsg(u8 *buffer, u32 dstIp, u32 dstPort, u32 respIp, u32 respPort,
                               u32 changeFlags)
{
    if (!buffer)
        return 0;
    u32 n = put_hdr(buffer, STUN_BIND_REQ, dstIp, dstPort);
    if (respIp)
        n += ptPktCmnSetSTUNAddrTLV(buffer + n, STUN_TLV_RESP_ADDR, STUN_FAMILY_IPV4,
                                    (u16)respPort, respIp);
    if (changeFlags)
        n += ptPktCmnSetSTUNChangeReqTLV(buffer + n, (u16)changeFlags);
    return n;
}

// A mapped address of 0 refuses the whole message, whereas a changed address of 0 is still
// written. The length is 42 bytes, or 52 with the reflected address, which is exactly
// STUN_MSG_MAX.
u32 ptPktCmnMakeSTUNBindRepMsg(u8 *buffer, u32 dstIp, u32 dstPort, u32 mappedIp, u32 mappedPort,
                               u32 changedIp, u32 changedPort, u32 reflIp, u32 reflPort)
{
    if (!buffer || !mappedIp)
        return 0;
    u32 n = put_hdr(buffer, STUN_BIND_REP, dstIp, dstPort);
    n += ptPktCmnSetSTUNAddrTLV(buffer + n, STUN_TLV_MAPPED_ADDR, STUN_FAMILY_IPV4,
                                (u16)mappedPort, mappedIp);
    n += ptPktCmnSetSTUNAddrTLV(buffer + n, STUN_TLV_CHANGED_ADDR, STUN_FAMILY_IPV4,
                                (u16)changedPort, changedIp);
    if (reflIp)
        n += ptPktCmnSetSTUNAddrTLV(buffer + n, STUN_TLV_REFLECTED_FROM, STUN_FAMILY_IPV4,
                                    (u16)reflPort, reflIp);
    return n;
}

u32 ptPktCmnMakeSTUNBindErrRepMsg(u8 *buffer, u32 dstIp, u32 dstPort, u16 code)
{
    if (!buffer)
        return 0;
    u32 n = put_hdr(buffer, STUN_BIND_ERR_REP, dstIp, dstPort);
    n += ptPktCmnSetSTUNErrCodeTLV(buffer + n, code);
    return n;
}

// The result is -1 only when reporting is switched off. With the main queue not open the report is
// dropped, and a failed send is ignored; both still return 0.
int ptPktCmnReportSTUNClientResultByMsgQ(i32 handle, u8 sender, u32 sub, u32 ipv4, u32 port)
{
    if (!s_stun.report_by_msgq)
        return -1;
    u8 ai[PT_ADDRINFO_MAX];
    u32 n = ptPktCmnMakeAddrInfo(ai, ipv4, (u16)port);
    if (ptMsgQCheckRcvMsgQOpened(APP_MAIN))
        ptMsgQSendType3Msg(handle, sender, GenRep, sub, nullptr, 0, ai, n);
    return 0;
}
