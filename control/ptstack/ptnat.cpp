// NAT discovery on the packet stack: the board answers binding requests as a
// discovery server, and responses, time-outs and give-ups advance the
// client's test steps.
#include "control/ptstack/ptnat.h"
#include "control/ptstack/ptlinks.h"

#include "control/ptstack/natcli.h"
#include "control/ptstack/natstate.h"
#include "control/ptstack/paramproto.h"
#include "control/ptstack/ptparam.h"

#include <arpa/inet.h>

namespace {

// Elements of a NAT message behind its first two bytes, inside the datagram.
struct NatMsg {
    // Points into the receive buffer, so a NatMsg must not outlive the PtRxBuf it was filled from.
    const u8 *el;
    i32 len;
    u32 srcIp; // datagram sender, host order
    u16 srcPort;
};

// Checks the datagram's length and fills *m, which stays untouched on false. A datagram holding
// just the header and the two leading bytes passes with len 0, meaning a message without elements.
bool nat_msg(const PtRxBuf *buf, NatMsg *m)
{
    if (!buf || buf->length < (i32)PT_HDR_LEN + 2 || buf->length > (i32)PT_MAX_DGRAM)
        return false;
    m->el = buf->dgram + PT_HDR_LEN + 2;
    m->len = buf->length - (i32)PT_HDR_LEN - 2;
    m->srcIp = ntohl(buf->source.sin_addr.s_addr);
    m->srcPort = ntohs(buf->source.sin_port);
    return true;
}

// The destination element is optional: no handler fails without it. Zeroing both fields keeps the
// address of an earlier message from being taken for this one's.
void note_dst(const NatMsg &m)
{
    if (!stun_get_addr(m.el, m.len, STUN_TLV_DST_ADDR, &stun_client().msg_dst_ip,
                       &stun_client().msg_dst_port)) {
        stun_client().msg_dst_ip = 0;
        stun_client().msg_dst_port = 0;
    }
}

// Notes the source element and the sender of a response; false without one.
bool note_rep_src(const NatMsg &m)
{
    if (stun_get_addr(m.el, m.len, STUN_TLV_SRC_ADDR, &stun_client().rep_tlv_ip,
                      &stun_client().rep_tlv_port)) {
        // The address the peer names for itself and the one the datagram really came from are kept
        // side by side, and both are cleared together when the element is missing.
        stun_client().rep_sock_ip = m.srcIp;
        stun_client().rep_sock_port = m.srcPort;
        return true;
    }
    stun_client().rep_tlv_ip = stun_client().rep_sock_ip = 0;
    stun_client().rep_tlv_port = stun_client().rep_sock_port = 0;
    return false;
}

// State word of the current step (the overall word once the run has ended).
u32 &step_state()
{
    // end_run() moves step on to STUN_STEPS, so the index is clamped here and cannot go beyond
    // STUN_OVERALL.
    u8 s = stun_client().step;
    return stun_client().state[s <= STUN_OVERALL ? s : STUN_OVERALL];
}
u32 &overall() { return stun_client().state[STUN_OVERALL]; }

// Only marks the failure; nothing is reported yet. running() is false from here on, and the
// response handler ends the run at its bottom. Once the run is over both writes hit the same word
// and STUN_ST_TIMEOUT, written last, remains.
void fail_step()
{
    step_state() = STUN_ST_FAILED;
    overall() = STUN_ST_TIMEOUT;
}

// Both words are needed: a response, time-out or give-up that comes after the step or the whole
// run has ended must not advance anything.
bool running() { return step_state() == STUN_ST_RUNNING && overall() == STUN_ST_RUNNING; }

// Posts the outcome and the mapped address held in the client state to the main application's
// queue. Responses report as PROT_RX with 27, time-outs and give-ups as PROT_TX with 32.
void report(u8 sender, u32 sub)
{
    ptPktCmnReportSTUNClientResultByMsgQ(pt_links().rx_queues[APP_MAIN], sender, sub,
                                         stun_client().mapped_ip, stun_client().mapped_port);
}

// Ends the run: the current step gets `stepState`, the run `runState`.
void end_run(u32 stepState, u32 runState, bool clearMapped, u8 sender, u32 sub)
{
    // Must come before step changes, because step_state() picks its word by step. The overall word
    // is written after it, so runState wins if both are the same word.
    step_state() = stepState;
    stun_client().step = STUN_STEPS;
    overall() = runState;
    // The mapped address has to be cleared before report(), which reads it from the client state.
    if (clearMapped) {
        stun_client().mapped_ip = 0;
        stun_client().mapped_port = 0;
    }
    report(sender, sub);
}

// Common tail of the senders: wraps a finished NAT message in a queue message on the stack and
// hands that to the packet sender. Addresses are in host order here. A length of 0 is refused, so
// callers can pass on a builder's result unchecked.
int send_nat(const u8 *msg, u32 len, u32 dstIp, u16 dstPort, u8 sender, u8 code, u32 sub,
             u8 hdrFlags, u8 viaMcSock)
{
    if (!len)
        return -1;
    u8 ai[PT_ADDRINFO_MAX];
    u32 aiLen = ptPktCmnMakeAddrInfo(ai, dstIp, dstPort);
    PtMsgQMsg m;
    // The two writers signal differently: the header writer returns 0 on success, the parameter
    // writer returns 0 on failure. The size put in the header has to cover the address info as
    // well as the message.
    if (ptMsgQWriteHeaderAll(m.b, sender, code, 12 + aiLen + len) != 0 ||
        ptMsgQWriteParamType3(m.b, sub, ai, aiLen, msg, len) == 0)
        return -1;
    return ptPktTxMakeAndSendPkt(m.b, hdrFlags, viaMcSock == 1 ? PT_DSTF_MCSOCK : 0);
}

// A binding response. One that goes to an address other than the
// requester's is sent once, not retransmitted: a request must not make the
// board send repeatedly to a third party.
int send_bind_rep(u32 dstIp, u16 dstPort, u32 mappedIp, u16 mappedPort, u32 changedIp,
                  u16 changedPort, u32 reflIp, u16 reflPort, u8 viaMcSock, bool reliable)
{
    u8 msg[STUN_MSG_MAX];
    // The message builder gets network order, while the callers in this file work in host order. A
    // reflIp of 0 means there is no reflected address to pass.
    u32 len = ptPktCmnMakeSTUNBindRepMsg(msg, htonl(dstIp), htons(dstPort), htonl(mappedIp),
                                         htons(mappedPort), htonl(changedIp), htons(changedPort),
                                         reflIp ? htonl(reflIp) : 0, htons(reflPort));
    u8 flags = PT_FLAG_SUBCTL | (reliable ? PT_FLAG_RELIABLE : 0);
    return send_nat(msg, len, dstIp, dstPort, PROT_RX, GenRep, 32, flags, viaMcSock);
}

} // namespace

// Sends a request either as the client's own test (respIp 0), which arms the time-out, or on
// behalf of another device (respIp set), whose answer goes elsewhere, so no timer is started.
int ptPktTxMakeAndSendSTUNBindReqMsg(u32 serverIp, u16 serverPort, u32 respIp, u16 respPort,
                                     u16 changeFlags, u8 viaMcSock)
{
    // Only the two change flags are allowed, and a change of address cannot be combined with a
    // response address. The forwarding code masks STUN_CHANGE_IP off for this reason.
    if ((changeFlags & ~(u16)(STUN_CHANGE_IP | STUN_CHANGE_PORT)) ||
        ((changeFlags & STUN_CHANGE_IP) && respIp))
        return -1;
    u8 msg[STUN_MSG_MAX];
    u32 len = ptPktCmnMakeSTUNBindReqMsg(msg, htonl(serverIp), htons(serverPort),
                                         respIp ? htonl(respIp) : 0, htons(respPort),
                                         changeFlags ? htons(changeFlags) : 0);
    if (send_nat(msg, len, serverIp, serverPort, APP_MAIN, GenReq, 24,
                 PT_FLAG_RELIABLE | PT_FLAG_SUBCTL, viaMcSock) != 0)
        return -1;
    if (!respIp) {
        // The client has one timer; a new request replaces the one still pending.
        if (stun_client().timer != PT_TMR_INVALID_ID)
            ptTmrKill(stun_client().timer);
        u32 ms = (changeFlags & STUN_CHANGE_IP) ? STUN_CLIENT_TMO_CHANGE_IP_MS : STUN_CLIENT_TMO_MS;
        // The callback argument carries proc in the upper 16 bits and step below: proc 1 at step 4
        // gives 65536 + 4 = 65540. The caller must therefore have set step before it sends.
        stun_client().timer = ptTmrRegister(ms, (u32)stun_client().proc * 65536 + stun_client().step,
                                            0, -1, ptPktTxSTUNTmrCB, PT_TMR_MODE_PLAIN, nullptr);
    }
    return 0;
}

// Always asks for retransmission, so it suits answers that go back to the requester. The last
// argument is not used.
int ptPktTxMakeAndSendSTUNBindRepMsg(u32 dstIp, u16 dstPort, u32 mappedIp, u16 mappedPort,
                                     u32 changedIp, u16 changedPort, u32 reflIp, u16 reflPort,
                                     u8 viaMcSock, u8)
{
    return send_bind_rep(dstIp, dstPort, mappedIp, mappedPort, changedIp, changedPort, reflIp,
                         reflPort, viaMcSock, true);
}

// The code is a set of STUN_ERR_ bits in host order; it is sent with retransmission. The last
// argument is not used.
int ptPktTxMakeAndSendSTUNBindErrRepMsg(u32 dstIp, u16 dstPort, u16 code, u8 viaMcSock, u8)
{
    u8 msg[STUN_MSG_MAX];
    u32 len = ptPktCmnMakeSTUNBindErrRepMsg(msg, htonl(dstIp), htons(dstPort), htons(code));
    return send_nat(msg, len, dstIp, dstPort, PROT_RX, GenRep, 32,
                    PT_FLAG_RELIABLE | PT_FLAG_SUBCTL, viaMcSock);
}

// Dispatches on the second payload byte, the message type. The first one, the sub-protocol, was
// examined by ptPktRxProcessSubCtlMsg().
int ptPktRxProcessSubCtlSTUNMsg(const PtRxBuf *buf)
{
    if (!buf || buf->length < (i32)PT_HDR_LEN + 2)
        return -1;
    switch (buf->dgram[PT_HDR_LEN + 1]) {
    case STUN_BIND_REQ:
        return ptPktRxProcessSubCtlSTUNBindReq(buf);
    case STUN_BIND_REP:
        return ptPktRxProcessSubCtlSTUNBindRep(buf);
    case STUN_BIND_ERR_REP:
        return ptPktRxProcessSubCtlSTUNBindErrRep(buf);
    default:
        return -1;
    }
}

// Collects every error first, then picks one of four answers: an error response, a response to the
// named address, a request forwarded to the second server, or a plain response to the sender.
int ptPktRxProcessSubCtlSTUNBindReq(const PtRxBuf *buf)
{
    NatMsg m;
    if (!nat_msg(buf, &m))
        return -1;
    u16 err = 0;
    if (stun_get_addr(m.el, m.len, STUN_TLV_SRC_ADDR, &stun_client().req_tlv_ip,
                      &stun_client().req_tlv_port)) {
        stun_client().req_sock_ip = m.srcIp;
        stun_client().req_sock_port = m.srcPort;
    } else {
        stun_client().req_tlv_ip = stun_client().req_sock_ip = 0;
        stun_client().req_tlv_port = stun_client().req_sock_port = 0;
        // Parsing goes on after an error so that the bits add up: a missing source with a bad
        // change request gives 2 | 4 = 6.
        err |= STUN_ERR_NO_SOURCE;
    }
    note_dst(m);

    u32 respIp = 0;
    u16 respPort = 0;
    // A response address of 0 counts as none.
    bool resp = stun_get_addr(m.el, m.len, STUN_TLV_RESP_ADDR, &respIp, &respPort) && respIp;
    // Refuses a response address that is the board itself, and a request that seems to come from
    // the board, so it does not end up answering itself.
    if (resp && (respIp == pt_local_ip() || m.srcIp == pt_local_ip()))
        err |= STUN_ERR_BAD_REQUEST;

    u16 change = 0;
    if (const u8 *e = stun_find_tlv(m.el, m.len, STUN_TLV_CHANGE_REQ, 2)) {
        // The element's value starts behind its type and length bytes, high byte first: 00 02
        // gives 2. Values of 4 and above carry bits other than the two change flags.
        change = (u16)(e[2] << 8 | e[3]);
        if (change >= 4)
            err |= STUN_ERR_BAD_REQUEST;
        else if ((change & STUN_CHANGE_IP) && !stun_client().server2_ip)
            err |= STUN_ERR_NO_2ND_SERVER;
    }
    // Checked only when nothing else is wrong, so an earlier error is reported as it stands. The
    // request sender would refuse this combination anyway.
    if (!err && resp && (change & STUN_CHANGE_IP))
        err |= STUN_ERR_BAD_REQUEST;

    if (err) {
        // The error goes to the datagram's real sender, not to an address named in the message.
        // The request counts as handled, hence the 0.
        ptPktTxMakeAndSendSTUNBindErrRepMsg(m.srcIp, m.srcPort, err, 0, 0);
        return 0;
    }
    // The mapped address stays that of the datagram's sender, even though the response travels to
    // the named address.
    if (resp) {
        // Change-port only or none: from port 6254 or 5588, to the named
        // address, once.
        send_bind_rep(respIp, respPort, m.srcIp, m.srcPort, stun_client().server2_ip, PT_MC_PORT,
                      respIp, respPort, change == STUN_CHANGE_PORT ? 1 : 0,
                      respIp == m.srcIp && respPort == m.srcPort);
        return 0;
    }
    // A nonzero server2_ip is certain here, since the request would otherwise have been refused
    // above. Naming the requester as response address also keeps the forwarded request from
    // touching the client's timer.
    if (change & STUN_CHANGE_IP) {
        // The second server answers the requester from its other address.
        ptPktTxMakeAndSendSTUNBindReqMsg(stun_client().server2_ip, stun_client().server2_port,
                                         m.srcIp, m.srcPort, change & STUN_CHANGE_PORT, 0);
        return 0;
    }
    // Plain case: the sender learns the address and port its datagram arrived from. Change-port
    // alone switches the sending socket.
    send_bind_rep(m.srcIp, m.srcPort, m.srcIp, m.srcPort, stun_client().server2_ip, PT_MC_PORT, 0,
                  0, change == STUN_CHANGE_PORT ? 1 : 0, true);
    return 0;
}

// Advances the client by one response. Proc 0 is finished after step 0; proc 1 goes from step 0 to
// step 4 and finishes there. Missing elements only mark a failure on the way, so the run is ended
// in one place.
int ptPktRxProcessSubCtlSTUNBindRep(const PtRxBuf *buf)
{
    NatMsg m;
    if (!nat_msg(buf, &m))
        return -1;
    if (!note_rep_src(m))
        fail_step();
    note_dst(m);
    u32 mappedIp = 0;
    u16 mappedPort = 0;
    bool mapped = stun_get_addr(m.el, m.len, STUN_TLV_MAPPED_ADDR, &mappedIp, &mappedPort);
    if (!mapped)
        fail_step();
    // Presence is all that counts here; the changed address itself is not read.
    if (!stun_get_addr(m.el, m.len, STUN_TLV_CHANGED_ADDR, nullptr, nullptr))
        fail_step();

    if (running()) {
        u8 step = stun_client().step;
        if (stun_client().proc == 0) {
            if (step == 0) {
                stun_client().mapped_ip = mappedIp;
                stun_client().mapped_port = mappedPort;
                stun_client().state[0] = STUN_ST_DONE;
                stun_client().step = STUN_STEPS;
                overall() = STUN_ST_DONE;
                report(PROT_RX, 27);
            } else {
                fail_step();
            }
        } else if (stun_client().proc == 1) {
            if (step == 0) {
                stun_client().mapped_ip = mappedIp;
                stun_client().mapped_port = mappedPort;
                stun_client().state[0] = STUN_ST_DONE;
                // Step and state must be set before the request goes out: the send stamps the
                // current step into its timer, and the callback ignores a timer whose step
                // differs.
                stun_client().step = 4;
                stun_client().state[4] = STUN_ST_RUNNING;
                ptPktTxMakeAndSendSTUNBindReqMsg(m.srcIp, m.srcPort, 0, 0, STUN_CHANGE_PORT, 0);
            } else if (step == 4) {
                stun_client().state[4] = STUN_ST_DONE;
                stun_client().step = STUN_STEPS;
                overall() = STUN_ST_DONE;
                report(PROT_RX, 27);
            } else {
                fail_step();
            }
        }
    }
    // The overall word is tested too, because after the end of a run step_state() no longer shows
    // STUN_ST_FAILED once fail_step() has written both.
    if (step_state() == STUN_ST_FAILED || overall() == STUN_ST_TIMEOUT) {
        end_run(STUN_ST_FAILED, STUN_ST_TIMEOUT, true, PROT_RX, 27);
        return -1;
    }
    return 0;
}

// An error response without a source or error code is dropped and leaves the run's state alone. A
// complete one ends the run whatever step it is in, and the mapped address is cleared.
int ptPktRxProcessSubCtlSTUNBindErrRep(const PtRxBuf *buf)
{
    NatMsg m;
    if (!nat_msg(buf, &m) || !note_rep_src(m))
        return -1;
    note_dst(m);
    const u8 *e = stun_find_tlv(m.el, m.len, STUN_TLV_ERR_CODE, 2);
    if (!e)
        return -1;
    stun_client().error_code = (u16)(e[2] << 8 | e[3]);
    end_run(STUN_ST_FAILED, STUN_ST_TIMEOUT, true, PROT_RX, 27);
    return 0;
}

u32 ptPktTxSTUNTmrCB(u32, u32 param1, uintptr_t)
{
    // The timer has fired, so its id is forgotten first; otherwise later code would try to kill
    // it.
    stun_client().timer = PT_TMR_INVALID_ID;
    // Sorts out a timer set for an earlier step or proc: 65540 splits into proc 1 and step 4 and
    // is ignored unless both still hold.
    if ((param1 >> 16) != stun_client().proc || (param1 & 0xFF) != stun_client().step)
        return (u32)-1;
    if (!running())
        return 0;
    // At step 0 nothing is known yet, so the whole run times out. At step 4 the mapped address was
    // already learned, so the run ends as done and keeps it, with only the step marked as timed
    // out.
    if (stun_client().step == 0)
        end_run(STUN_ST_TIMEOUT, STUN_ST_TIMEOUT, true, PROT_TX, 32);
    else if (stun_client().proc == 1 && stun_client().step == 4)
        end_run(STUN_ST_TIMEOUT, STUN_ST_DONE, false, PROT_TX, 32);
    return 0;
}

bool ptPktTxIsSTUNBindReq(const u8 *packet)
{
    if (!packet || !(packet[PT_HDR_FLAGS] & PT_FLAG_SUBCTL))
        return false;
    // The length is put together from bytes, high byte first, as this packet is in sending form
    // and its header has not been turned to host order.
    u32 plen = (u32)(packet[PT_HDR_PAYLOAD_LEN] << 8 | packet[PT_HDR_PAYLOAD_LEN + 1]);
    return plen >= 2 && packet[PT_HDR_LEN] == STUN_SUBPROTO && packet[PT_HDR_LEN + 1] == STUN_BIND_REQ;
}

void ptPktTxSTUNBindReqGivenUp()
{
    if (!stun_client().enabled)
        return;
    // The timer goes even if no step is running, so it cannot fire later for a request that has
    // been given up.
    if (stun_client().timer != PT_TMR_INVALID_ID) {
        ptTmrKill(stun_client().timer);
        stun_client().timer = PT_TMR_INVALID_ID;
    }
    if (!running())
        return;
    // Same outcomes as a time-out, except that step 4 is marked failed instead of timed out.
    if (stun_client().step == 0)
        end_run(STUN_ST_TIMEOUT, STUN_ST_TIMEOUT, true, PROT_TX, 32);
    else if (stun_client().proc == 1 && stun_client().step == 4)
        end_run(STUN_ST_FAILED, STUN_ST_DONE, false, PROT_TX, 32);
}

int ptPktRxProcessSubCtlMsg(const PtRxBuf *buf, u8 isReply)
{
    if (!buf || buf->length < (i32)PT_HDR_LEN + 1)
        return -1;
    switch (buf->dgram[PT_HDR_LEN]) {
    case STUN_SUBPROTO:
        if (!stun_client().enabled)
            return -1;
        // Must happen before the message is handled: a response at step 0 of proc 1 sends the next
        // request and arms a new timer, which a later kill would remove. Incoming requests leave
        // the timer running.
        if (isReply && stun_client().timer != PT_TMR_INVALID_ID) {
            ptTmrKill(stun_client().timer);
            stun_client().timer = PT_TMR_INVALID_ID;
        }
        return ptPktRxProcessSubCtlSTUNMsg(buf);
    case PARAM_SUBPROTO:
        return ptPktRxProcessSubCtlParamMsg(buf);
    default:
        return -1;
    }
}
