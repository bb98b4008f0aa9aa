// Receive path: one loop waits on the signalling, multicast and record-data
// sockets, serves the own queue and runs the protocol timers. Each datagram
// goes through ownership, validity, ACK/NAK, duplicate check and dispatch.
#include "control/ptstack/kalipcodes.h"
#include "control/ptstack/ptnat.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/natcli.h"
#include "control/ptstack/ptstack.h"
#include "runtime/print.h"
#include "runtime/threadname.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include "board/clock.h"
#include <sys/socket.h>
#include <unistd.h>

static PtRxBuf g_astrRxBuffer[1];
u8 g_aulPktRxMsgQRcvBuffer[1028];
u32 uiSelectCnt;
u32 g_uiPktRxQSeen, g_uiPktRxTmrSeen;   // rings the receive loop has answered

constexpr u32 PT_TERM_A = 0x8282DEAD;
constexpr u32 PT_TERM_B = 0x5454DEAD;
constexpr u32 KALIP_BUNDLE_MAX = 1006;

namespace {

// The header of a received packet, in host order.
struct RxHdr {
    u8 version, sndrType, msgType, flags;
    u16 plen, seq, refSeq, checksum, mac;
};

inline u16 rd16(const u8 *p) { return (u16)((p[0] << 8) | p[1]); }

// The header as received (network order).
void parse_hdr(const u8 *p, RxHdr *h)
{
    h->version = p[PT_HDR_VERSION];
    h->sndrType = p[PT_HDR_SNDR_TYPE];
    h->msgType = p[PT_HDR_MSG_TYPE];
    h->flags = p[PT_HDR_FLAGS];
    h->plen = rd16(p + PT_HDR_PAYLOAD_LEN);
    h->seq = rd16(p + PT_HDR_SEQ);
    h->refSeq = rd16(p + PT_HDR_REF_SEQ);
    h->checksum = rd16(p + PT_HDR_CHECKSUM);
    h->mac = rd16(p + PT_HDR_MAC);
}

// The header after ptPktRxConvHdrNetToHost (16-bit fields in host order).
void parse_hdr_host(const u8 *p, RxHdr *h)
{
    h->version = p[PT_HDR_VERSION];
    h->sndrType = p[PT_HDR_SNDR_TYPE];
    h->msgType = p[PT_HDR_MSG_TYPE];
    h->flags = p[PT_HDR_FLAGS];
    std::memcpy(&h->plen, p + PT_HDR_PAYLOAD_LEN, 2);
    std::memcpy(&h->seq, p + PT_HDR_SEQ, 2);
    std::memcpy(&h->refSeq, p + PT_HDR_REF_SEQ, 2);
    std::memcpy(&h->checksum, p + PT_HDR_CHECKSUM, 2);
    std::memcpy(&h->mac, p + PT_HDR_MAC, 2);
}

bool from_kest(const RxHdr &h) { return (h.sndrType & 0x7F) == PT_SNDR_KEST; }

u32 src_ip(const PtRxBuf *b) { return ntohl(b->source.sin_addr.s_addr); }

// Payload of the datagram (header already checked against the length).
const u8 *payload(const PtRxBuf *b) { return b->dgram + PT_HDR_LEN; }

// A failed queue write: PT_RX_REFUSED when the queue was full.
int queue_result(int rc) { return rc == 0 ? 0 : errno == EAGAIN ? PT_RX_REFUSED : -1; }

int queue_app(u8 code, u32 sub, const u8 *data, u32 len)
{
    return queue_result(ptMsgQSendType3Msg(pt_links().rx_queues[APP_MAIN], PROT_RX, code, sub, nullptr, 0, data, len));
}

int ptPktRxProcessControlMsg(const PtRxBuf *b, const RxHdr &h)
{
    if ((h.msgType & 0x0F) != PT_SUB_EVT)
        return -1;
    if (h.flags & PT_FLAG_ACK)
        return ptTmrKillReTxDrct(h.refSeq, src_ip(b)) == 0 ? 0 : -1;
    if (h.flags & PT_FLAG_NAK)
        return ptTmrPrioReTxDrct(h.refSeq, src_ip(b)) == 0 ? 0 : -1;
    return -1;
}

int ptPktRxProcessMPPPCmd(const PtRxBuf *b, const RxHdr &h)
{
    if (!from_kest(h) || !ptMsgQCheckRcvMsgQOpened(APP_MAIN))
        return -1;
    u32 sub = (h.flags & PT_FLAG_MULTICAST) ? 4 : 2;
    const u8 *p = payload(b);
    u32 plen = h.plen;
    if (plen < KLP_CODE + 1 || p[KLP_CODE] != KLP_MSG_BUNDLE)
        return queue_app(MPPPCmd, sub, p, plen);

    // A bundle of call-server messages, each with its own envelope. No
    // inner message is read beyond the bundle or the datagram.
    if (plen < KLP_HDR_LEN)
        return -1;
    u32 total = rd16(p + KLP_LEN) + KLP_HDR_LEN;
    if (total > KALIP_BUNDLE_MAX)
        return -1;
    if (total > plen)
        total = plen;
    // The bundle is taken whole or not at all: a resend of a bundle taken
    // in part would bring its first messages twice.
    u32 need = 0;
    for (u32 off = KLP_HDR_LEN; off + KLP_HDR_LEN <= total;) {
        u32 len = rd16(p + off + KLP_LEN) + KLP_HDR_LEN;
        if (len > KALIP_BUNDLE_MAX || off + len > total)
            break;
        need += ptMsgQType3Size(0, len);
        off += len;
    }
    const i32 room = ptMsgQRoom(pt_links().rx_queues[APP_MAIN]);
    if (room >= 0 && (u32)room < need)
        return PT_RX_REFUSED;
    u32 off = KLP_HDR_LEN, queued = 0;
    int rc = 0;
    while (off + KLP_HDR_LEN <= total) {
        u32 len = rd16(p + off + KLP_LEN) + KLP_HDR_LEN;
        if (len > KALIP_BUNDLE_MAX || off + len > total)
            break;
        // Another writer may have taken the room meanwhile.
        rc = queue_app(MPPPCmd, sub, p + off, len);
        if (rc == PT_RX_REFUSED)
            break;
        if (++queued % 4 == 0)
            ptTmrMSleep(10);
        off += len;
    }
    return rc == PT_RX_REFUSED ? rc : 0;
}

int ptPktRxProcessMPPPMsg(const PtRxBuf *b, const RxHdr &h)
{
    switch (h.msgType & 0x0F) {
    case PT_SUB_CMD:
        return ptPktRxProcessMPPPCmd(b, h);
    case PT_SUB_REQ:
    case PT_SUB_REP:
        if (!from_kest(h) || !ptMsgQCheckRcvMsgQOpened(APP_MAIN))
            return -1;
        return queue_app((h.msgType & 0x0F) == PT_SUB_REQ ? MPPPReq : MPPPRep,
                         (h.flags & PT_FLAG_MULTICAST) ? 4 : 2, payload(b), h.plen);
    default:
        return -1;
    }
}

int ptPktRxProcessPPPPMsg(const PtRxBuf *b, const RxHdr &h)
{
    static const u8 code[5] = {0, GenCmd, GenEvt, GenReq, GenRep};
    static const u8 sub[5] = {0, 10, 14, 22, 30};
    u8 st = h.msgType & 0x0F;
    if (st < 1 || st > 4 || from_kest(h) || !ptMsgQCheckRcvMsgQOpened(APP_MAIN))
        return -1;
    return queue_app(code[st], sub[st], payload(b), h.plen);
}

int ptPktRxProcessGeneralMsg(const PtRxBuf *b, const RxHdr &h)
{
    u8 st = h.msgType & 0x0F;
    if (st == PT_SUB_REQ) {
        if (h.flags & PT_FLAG_ECHO_REQ)
            return ptPktRxSendEchoReply(b);
        if (h.flags & PT_FLAG_SUBCTL)
            return ptPktRxProcessSubCtlMsg(b, 0);
        return -1;
    }
    if (st == PT_SUB_REP) {
        if ((h.flags & PT_FLAG_ECHO_REP) && ptMsgQCheckRcvMsgQOpened(APP_MAIN))
            return queue_app(GenRep, 26, payload(b), h.plen);
        if (h.flags & PT_FLAG_SUBCTL)
            return ptPktRxProcessSubCtlMsg(b, 1);
        return -1;
    }
    return -1;
}

int dispatch(const PtRxBuf *b, const RxHdr &h)
{
    switch (h.msgType >> 4) {
    case PT_CLS_CONTROL:
        return ptPktRxProcessControlMsg(b, h);
    case PT_CLS_MPPP:
        return ptPktRxProcessMPPPMsg(b, h);
    case PT_CLS_PPPP:
        return ptPktRxProcessPPPPMsg(b, h);
    case PT_CLS_GENERAL:
        return ptPktRxProcessGeneralMsg(b, h);
    default:
        return -1; // class 0, MPMP and unknown classes
    }
}

} // namespace

u32 ptPktRxMakeAddrInfo(u8 *buffer, const PtRxBuf *buf)
{
    if (!buffer || !buf)
        return 0;
    return ptPktCmnMakeAddrInfo(buffer, src_ip(buf), ntohs(buf->source.sin_port));
}

int ptPktRxCheckMCPktOwnership(const PtRxBuf *buf)
{
    const u8 *p = buf->dgram;
    i32 plen = buf->length - (i32)PT_HDR_LEN;
    if (src_ip(buf) == pt_local_ip() && p[PT_HDR_MSG_TYPE] == 0x22)
        return 0;
    if (plen < KLP_CODE + 1)
        return 0;
    const u8 *pl = p + PT_HDR_LEN;
    if (pl[KLP_CODE] != KLP_MSG_CALLID_SET)
        return 1;
    if (plen < (i32)KLP_HDR_LEN)
        return 0;
    i32 ieLen = rd16(pl + KLP_LEN);
    if (ieLen > plen - (i32)KLP_HDR_LEN)
        ieLen = plen - (i32)KLP_HDR_LEN;
    int i = ptPktTxGetIEFieldIndex(pl + KLP_HDR_LEN, ieLen, KLP_IE_MAC_ADDR);
    if (i < 0)
        return 0;
    const u8 *e = pl + KLP_HDR_LEN + i;
    return (e[1] == 6 && std::memcmp(e + 2, pt_local_mac(), 6) == 0) ? 1 : 0;
}

namespace {

int ack_nak(const PtRxBuf *buf, const RxHdr &h, int ack)
{
    if (!(h.flags & PT_FLAG_RELIABLE))
        return 0;
    u8 ai[PT_ADDRINFO_MAX];
    u32 aiLen = ptPktRxMakeAddrInfo(ai, buf);
    if (!aiLen)
        return -1;
    PtMsgQMsg m;
    u16 seq = h.seq;
    ptMsgQWriteHeaderAll(m.b, PROT_RX, GenEvt, 12 + aiLen + 2);
    ptMsgQWriteParamType3(m.b, ack ? 14 : 15, ai, aiLen, &seq, 2);
    u32 dstFlags = buf->socket == pt_links().rx_mc_socket && buf->socket >= 0 ? PT_DSTF_MCSOCK : 0;
    u8 flags = ack ? PT_FLAG_ACK : PT_FLAG_NAK;
    if (h.flags & PT_FLAG_SHORT_MAC) {
        flags |= PT_FLAG_SHORT_MAC;
    } else if (ptPktCmnCheckSTUNEnabled() && h.version > 17 && (h.flags & PT_FLAG_SUBCTL) && h.plen >= 2 &&
               (i32)h.plen + (i32)PT_HDR_LEN <= buf->length && payload(buf)[0] == 1) {
        // A NAT discovery message: its answer is keyed with the address the
        // sender aimed at (destination element: 0, family, port, IPv4).
        const u8 *elems = payload(buf) + 2;
        int i = ptPktTxGetIEFieldIndex(elems, (i32)h.plen - 2, 2);
        if (i >= 0 && elems[i + 1] >= 8) {
            const u8 *v = elems + i + 2;
            u32 dst = (u32)v[4] << 24 | (u32)v[5] << 16 | (u32)v[6] << 8 | v[7];
            stun_note_msg_dst_ip(dst);
            if (dst != pt_local_ip())
                dstFlags = PT_DSTF_NATDST;
        }
    }
    return ptPktTxMakeAndSendPkt(m.b, flags, dstFlags);
}

} // namespace

int ptPktRxCheckAndSendAckNak(const PtRxBuf *buf, int ack)
{
    if (!buf)
        return -1;
    RxHdr h;
    parse_hdr_host(buf->dgram, &h);
    return ack_nak(buf, h, ack);
}

int ptPktRxSendEchoReply(const PtRxBuf *buf)
{
    if (!buf)
        return -1;
    u8 ai[PT_ADDRINFO_MAX];
    u32 aiLen = ptPktRxMakeAddrInfo(ai, buf);
    if (!aiLen)
        return -1;
    RxHdr h;
    parse_hdr_host(buf->dgram, &h);
    if (12 + aiLen + h.plen > PT_MSGQ_MAX_PARAM)
        return -1;
    return queue_result(
        ptMsgQSendType3Msg(pt_links().rx_queues[PROT_TX], PROT_RX, GenRep, 31, ai, aiLen, payload(buf), h.plen));
}

int ptPktRxProcessMsg(PtRxBuf *buf)
{
    if (!buf)
        return -1;
    RxHdr h;
    parse_hdr_host(buf->dgram, &h);
    return dispatch(buf, h);
}

// One line when a spell of refusals begins and one with their number when
// the queue takes packets again, so that a burst does not flood the console.
void ptPktRxNoteRefused()
{
    pt_links().rx_refused++;
    if (pt_links().rx_refused_spell++ == 0)
        mt_printf("\r\nptPktRx: queue full, call-server messages left unacknowledged for resending\r\n");
}

void ptPktRxNoteTaken()
{
    if (!pt_links().rx_refused_spell)
        return;
    mt_printf("\r\nptPktRx: %u call-server messages refused while the queue was full\r\n",
              (unsigned)pt_links().rx_refused_spell);
    pt_links().rx_refused_spell = 0;
}

int ptPktRxProcessPkt(PtRxBuf *buf)
{
    if (!buf || buf->length < (i32)PT_HDR_LEN || buf->length > (i32)PT_MAX_DGRAM)
        return -1;
    RxHdr h;
    parse_hdr(buf->dgram, &h);
    if ((h.flags & PT_FLAG_MULTICAST) && !ptPktRxCheckMCPktOwnership(buf))
        return -1;
    bool valid = ptPktRxCheckPktValidity(buf) == 1;
    // From here on the handlers see the header in host order.
    ptPktRxConvHdrNetToHost(buf);
    if (!valid) {
        if (h.flags & PT_FLAG_RELIABLE)
            ack_nak(buf, h, 0);
        return -1;
    }
    if (h.msgType == 0x21 && !(h.flags & PT_FLAG_MULTICAST))
        pt_note_kest_version(h.version);
    if (!(h.flags & PT_FLAG_RELIABLE))
        return dispatch(buf, h);
    // A repeat was taken in before: it is acknowledged again and dropped.
    if (ptPktRxCheckDupMsg(buf->source.sin_addr.s_addr, buf->source.sin_port, h.seq, h.checksum)) {
        ack_nak(buf, h, 1);
        return -1;
    }
    // Acknowledged once handed on: a packet the stack could not queue
    // stays unacknowledged and is forgotten, so that its resend is taken.
    int rc = dispatch(buf, h);
    if (rc == PT_RX_REFUSED) {
        ptPktRxForgetDupMsg(buf->source.sin_addr.s_addr, buf->source.sin_port, h.seq, h.checksum);
        ptPktRxNoteRefused();
        return -1;
    }
    ptPktRxNoteTaken();
    ack_nak(buf, h, 1);
    return rc;
}

int ptPktRxInitRcvBuffer()
{
    g_astrRxBuffer[0].socket = -1;
    g_astrRxBuffer[0].length = -1;
    return 0;
}

int ptPktRxGetFreeBufIndex() { return g_astrRxBuffer[0].length == -1 ? 0 : -1; }

PtRxBuf *ptPktRxGetFreeBufPtr() { return ptPktRxGetFreeBufIndex() == 0 ? &g_astrRxBuffer[0] : nullptr; }

int ptPktRxReleaseBufIndex(int index)
{
    if (index != 0)
        return -1;
    return ptPktRxInitRcvBuffer();
}

int ptPktRxReleaseBufPtr(PtRxBuf *buf)
{
    if (buf != &g_astrRxBuffer[0])
        return -1;
    return ptPktRxInitRcvBuffer();
}

int ptPktRxRcvProcess(int socket)
{
    PtRxBuf *b = ptPktRxGetFreeBufPtr();
    if (!b)
        return -1;
    socklen_t sl = sizeof b->source;
    // MSG_TRUNC gives the datagram's real length, so an oversized one is
    // never taken for its first 1,020 bytes.
    ssize_t n = recvfrom(socket, b->dgram, sizeof b->dgram, MSG_TRUNC, (sockaddr *)&b->source, &sl);
    b->sourceLen = sl;
    if (n >= (ssize_t)PT_HDR_LEN && n <= (ssize_t)PT_MAX_DGRAM) {
        b->socket = socket;
        b->length = (i32)n;
        ptPktRxProcessPkt(b);
    }
    ptPktRxReleaseBufPtr(b);
    return 0;
}

// The timers' deadline as a descriptor: a poll() time-out of a thread of
// the lowest priority may end late by half a percent of its length, a
// timer descriptor within the thread's timer slack (50 µs).
static int g_siPktRxTmrFd = -1;
static i64 g_slPktRxTmrArmed = -1;

static int pt_deadline_fd(i64 deadline)
{
    if (g_siPktRxTmrFd < 0) {
        g_siPktRxTmrFd = board_deadline_fd();
        if (g_siPktRxTmrFd < 0)
            return -1;
        g_slPktRxTmrArmed = -1;
    }
    if (deadline != g_slPktRxTmrArmed) {
        if (board_deadline_set(g_siPktRxTmrFd, deadline) != 0)
            return -1;
        g_slPktRxTmrArmed = deadline;
    }
    return g_siPktRxTmrFd;
}

// Sleeps in poll() until a socket has a datagram, the own queue a message
// (its ring) or the earliest timer is due (the timer service's ring when
// one becomes due sooner), so timers fire at their deadlines and nothing
// wakes the thread otherwise. Without a wake descriptor the wait is bounded
// by pt_links().select_wait.
int ptPktRxSelectProcess()
{
    // A waiting second client would keep the listening socket readable: it is
    // watched only while no connection is served.
    int lsock = ptORZRecAccepting() ? ptORZRecServerSocket() : -1;
    const int socks[3] = {pt_links().rx_socket, pt_links().rx_mc_socket, lsock};
    pollfd p[6];
    int count = 0;
    for (int s : socks)
        if (s >= 0)
            p[count++] = pollfd{s, POLLIN, 0};
    vm_wake &qwake = ptMsgQWake(PROT_RX);
    const int qfd = qwake.arm(g_uiPktRxQSeen);
    const int tfd = ptTmrWake().arm(g_uiPktRxTmrSeen);
    bool rung = (qfd < 0 && qwake.seen() != g_uiPktRxQSeen) || (tfd < 0 && ptTmrWake().seen() != g_uiPktRxTmrSeen);
    if (qfd >= 0)
        p[count++] = pollfd{qfd, POLLIN, 0};
    if (tfd >= 0)
        p[count++] = pollfd{tfd, POLLIN, 0};

    i64 deadline = ptTmrNextDueUs();
    if (rung) {
        // The queue or the timers have news: only look what else is ready.
    } else if (qfd < 0 || tfd < 0) {
        const i64 cap = ptTmrNowUs() + (i64)pt_links().select_wait.tv_sec * 1000000 + pt_links().select_wait.tv_usec;
        if (deadline < 0 || deadline > cap)
            deadline = cap;
    }
    const int dfd = pt_deadline_fd(deadline);
    if (dfd >= 0)
        p[count++] = pollfd{dfd, POLLIN, 0};
    // A wait that finds nothing ready is an idle wait: it lowers the count
    // of datagrams taken back to back, so only a flood that keeps the
    // thread busy brings the pause.
    timespec ts = {0, 0};
    int n = ppoll(p, (nfds_t)count, &ts, nullptr);
    if (n <= 0) {
        if (uiSelectCnt > 0)
            uiSelectCnt--;
        if (!rung) {
            do
                n = board_poll_until(p, (nfds_t)count, dfd >= 0 ? -1 : deadline);
            while (n < 0 && errno == EINTR);
        }
    }
    qwake.settle();
    ptTmrWake().settle();
    if (dfd >= 0 && n > 0 && (p[count - 1].revents & POLLIN)) {
        board_deadline_take(dfd);
        g_slPktRxTmrArmed = -2;   // spent: set again on the next pass
    }
    // What was looked for is read before the queue and the timers are served.
    g_uiPktRxQSeen = qwake.seen();
    g_uiPktRxTmrSeen = ptTmrWake().seen();

    bool got = false;
    for (int i = 0; i < count && n > 0; i++) {
        if (!(p[i].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        const int s = p[i].fd;
        if (s == pt_links().rx_socket || s == pt_links().rx_mc_socket) {
            ptPktRxRcvProcess(s);
            uiSelectCnt++;
            got = true;
        } else if (s == lsock) {
            ptORZRecServerProcess(lsock);
            got = true;
        }
    }
    if (got) {
        if (uiSelectCnt > 5) {
            uiSelectCnt = 0;
            ptTmrMSleep(10);
        }
    }
    return 0;
}

int ptPktRxMsgQProcess()
{
    u8 *m = g_aulPktRxMsgQRcvBuffer;
    int n = ptMsgQReceive(pt_links().rx_queues[PROT_RX], m, PT_MSGQ_MAX_LEN);
    if (n < 16 || m[0] != PROT_RX || m[1] != GenCmd)
        return 0;
    u32 a, b, c;
    ptMsgQReadParamType2(m, &a, &b, &c);
    return (a == 0 && b == PT_TERM_A && c == PT_TERM_B) ? 1 : 0;
}

void *ptPktRxThread(void *)
{
    setthreadname("ptPktRxThread");
    pt_flag_set(&pt_links().rx_active, 1);
    for (;;) {
        ptPktRxSelectProcess();
        if (ptPktRxMsgQProcess())
            break;
        ptTmrAppTimerProcess();
    }
    pt_flag_set(&pt_links().rx_active, 0);
    delthreadname(0);
    return nullptr;
}

int ptPktRxSendTermThread()
{
    return ptMsgQSendType2Msg(pt_links().rx_queues[PROT_RX], PROT_RX, GenCmd, 0, PT_TERM_A, PT_TERM_B);
}

i32 ptPktRxMCSocket() { return pt_links().rx_mc_socket; }
u16 ptPktRxGetSigPort() { return pt_sock_port(pt_links().rx_socket); }
