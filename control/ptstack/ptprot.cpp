// Start and stop of the call-server protocol stack: queues, timers, the
// common part, the record-data server, then the receive and send sides with
// their sockets and threads.
#include "control/ptstack/natcli.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/ptstack.h"
#include "runtime/netident.h"
#include "runtime/thread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Brings the stack's layers up one after another and takes them down again. The receive side makes
// both UDP sockets and the send side borrows the same descriptors through the shared s_links, so
// both threads have to end before a socket is closed. Thread start and stop are handshakes over an
// active flag that the thread sets and clears itself. The flag below makes a repeated start or
// stop a no-op; it is no lock, so the two must not run at the same time.
static u8 g_blKTSProtInited;
namespace {
PtLinks s_links;
u32 g_ulPtLocalIPAddr;
u8 g_aucPtLocalMacAddr[6];
u32 g_ulPtKESTIPAddr, g_ulPtKESTNetMask, g_ulPtSystemIPAddr, g_ulPtSystemNetMask;
} // namespace

PtLinks &pt_links() { return s_links; }
u32 pt_local_ip() { return g_ulPtLocalIPAddr; }
const u8 *pt_local_mac() { return g_aucPtLocalMacAddr; }
void pt_set_local_ip(u32 ip) { g_ulPtLocalIPAddr = ip; }
void pt_set_local_mac(const u8 *mac) { std::memcpy(g_aucPtLocalMacAddr, mac, 6); }

constexpr u32 PT_THREAD_STACK = 0x40000;

namespace {

bool s_rxThreadMade;

// Keeps the descriptor's other flags. Without O_NONBLOCK a read after poll() could still block, as
// when the kernel drops a datagram with a bad checksum, and the receive thread's timers would
// stand still.
bool set_nonblock(int s)
{
    int fl = fcntl(s, F_GETFL, 0);
    return fl >= 0 && fcntl(s, F_SETFL, fl | O_NONBLOCK) == 0;
}

int ptPktRxInitRcvSocket(u16 port)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = pt_sockaddr(g_ulPtLocalIPAddr, port);
    if (bind(s, (sockaddr *)&a, sizeof a) != 0) {
        // Binding fails while the own address is on no interface; the same socket, still unbound,
        // then listens on every local address.
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(s, (sockaddr *)&a, sizeof a) != 0) {
            close(s);
            return -1;
        }
    }
    if (!set_nonblock(s)) {
        close(s);
        return -1;
    }
    s_links.select_wait = {0, 30000};
    s_links.rx_socket = s;
    return 0;
}

void ptPktRxTermRcvSocket()
{
    if (s_links.rx_socket >= 0) {
        close(s_links.rx_socket);
        // The send side holds the same descriptor number. It is cleared too, or a later send could
        // hit an unrelated file that was given the number after the close.
        if (s_links.tx_socket == s_links.rx_socket)
            s_links.tx_socket = -1;
        s_links.rx_socket = -1;
    }
}

ip_mreq mc_request()
{
    ip_mreq r{};
    r.imr_multiaddr.s_addr = htonl(PT_MC_GROUP);
    r.imr_interface.s_addr = htonl(g_ulPtLocalIPAddr);
    return r;
}

int ptPktRxInitRcvMCSocket()
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = pt_sockaddr(INADDR_ANY, PT_MC_PORT);
    ip_mreq r = mc_request();
    u8 off = 0;
    if (bind(s, (sockaddr *)&a, sizeof a) != 0 || !set_nonblock(s) ||
        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &r, sizeof r) != 0) {
        close(s);
        return -1;
    }
    // Messages sent to the group through this socket, which the send side uses too, are not looped
    // back to this host.
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off);
    s_links.rx_mc_socket = s;
    return 0;
}

void ptPktRxTermRcvMCSocket()
{
    if (s_links.rx_mc_socket >= 0) {
        ip_mreq r = mc_request();
        setsockopt(s_links.rx_mc_socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &r, sizeof r);
        close(s_links.rx_mc_socket);
        if (s_links.tx_mc_socket == s_links.rx_mc_socket)
            s_links.tx_mc_socket = -1;
        s_links.rx_mc_socket = -1;
    }
}

// Every slot starts at -1. The own queue is opened for receiving and decides in ptPktRxInitialize
// whether the start goes on; the other three are opened for sending.
void ptPktRxInitMsgQueues()
{
    for (auto &q : s_links.rx_queues)
        q = -1;
    s_links.rx_queues[PROT_RX] = ptMsgQOpen(PROT_RX, PT_MSGQ_RCV_NB, 1);
    const u32 others[3] = {PROT_TX, APP_MAIN, APP_SUB1};
    for (u32 o : others)
        s_links.rx_queues[o] = ptMsgQOpen(o, PT_MSGQ_SND, 0);
}

} // namespace

// Starts a stack thread and waits up to 10 ms until it runs.
int pt_start_thread(pthread_t *tid, const char *name, void *(*fn)(void *), void *arg, u8 *active)
{
    if (vm_ThreadStart(tid, name, fn, arg, PT_THREAD_STACK, false) != 0)
        return -1;
    for (int i = 0; i < 10 && !pt_flag(active); i++)
        ptTmrMSleep(1);
    return 0;
}

bool pt_join_thread(pthread_t tid, const u8 *active)
{
    for (int i = 0; i < 10 && pt_flag(active); i++)
        ptTmrMSleep(5);
    // A thread still running is not joined, as pthread_join would block the caller without limit.
    // It stays joinable for another try.
    if (pt_flag(active))
        return false;
    pthread_join(tid, nullptr);
    return true;
}

int ptSetInitArgFlags(u32 flags)
{
    stun_set_enabled((u8)(flags & 1));
    return 0;
}

int ptPktRxInitialize(void *arg)
{
    // A flag left at 1 by an earlier run would end the wait in pt_start_thread before the new
    // thread runs.
    pt_flag_set(&s_links.rx_active, 0);
    if (ptPktRxInitRcvSocket(PT_SIG_PORT) != 0)
        return -1;
    if (ptPktRxInitRcvMCSocket() != 0) {
        ptPktRxTermRcvSocket();
        return -1;
    }
    ptPktRxInitMsgQueues();
    if (s_links.rx_queues[PROT_RX] == -1) {
        ptPktRxTermRcvMCSocket();
        ptPktRxTermRcvSocket();
        return -1;
    }
    ptPktRxInitRcvBuffer();
    ptPktRxInitDChk();
    // The send side uses the same two sockets; the receive thread answers
    // with them from its first packet on.
    s_links.tx_socket = s_links.rx_socket;
    s_links.tx_mc_socket = s_links.rx_mc_socket;
    int rc = pt_start_thread(&s_links.rx_thread, "ptPktRxThread", ptPktRxThread, arg, &s_links.rx_active);
    s_rxThreadMade = rc == 0;
    if (rc != 0) {
        ptPktRxTermRcvMCSocket();
        ptPktRxTermRcvSocket();
    }
    return rc;
}

// Ends the loop by a message to its own queue and joins the thread. After a time-out
// s_rxThreadMade stays set, so the call from ptPktRxTerminate sends the message again and waits up
// to another 50 ms.
void ptPktRxStopThread()
{
    if (!s_rxThreadMade)
        return;
    ptPktRxSendTermThread();
    if (pt_join_thread(s_links.rx_thread, &s_links.rx_active))
        s_rxThreadMade = false;
}

int ptPktRxTerminate()
{
    ptPktRxStopThread();
    ptPktRxTermRcvSocket();
    ptPktRxTermRcvMCSocket();
    for (auto &q : s_links.rx_queues)
        q = -1;
    ptPktRxTermDChk();
    return 0;
}

int ptKTSProtInitialize(u32 flags)
{
    if (g_blKTSProtInited)
        return 0;
    ptSetInitArgFlags(flags);
    g_ulPtKESTIPAddr = g_ulPtSystemIPAddr = 0;
    g_ulPtKESTNetMask = g_ulPtSystemNetMask = 0xFFFFFF00;
    g_ulPtLocalIPAddr = ntohl(own_ip());
    std::memcpy(g_aucPtLocalMacAddr, own_mac(), 6);

    ptMsgQInitialize();
    ptTmrInitialize();
    ptPktCmnInitialize();
    ptORZRecInitialize();
    // The receive thread acknowledges under the send lock from its first
    // packet on, and a call server resending to a board that has just
    // restarted sends one at once: the lock exists before the thread.
    int rc = ptPktTxInitPPrcVar() == 0 && ptPktTxInitRBuf() == 0 ? 0 : -1;
    if (rc == 0)
        rc = ptPktRxInitialize(nullptr);
    if (rc == 0) {
        rc = ptPktTxInitialize(nullptr);
        if (rc != 0)
            ptPktRxTerminate();
    }
    if (rc != 0) {
        // Runs whichever step failed, so it has to cope with a send side that never started. The
        // receive side has already been taken down by now.
        ptPktTxTerminate();
        ptPktCmnTerminate();
        ptTmrTerminate();
        ptMsgQTerminate();
        return -1;
    }
    g_blKTSProtInited = 1;
    return 0;
}

int ptKTSProtTerminate()
{
    if (!g_blKTSProtInited)
        return 0;
    // Both threads end before their sockets and locks go: the receive thread
    // sends ACKs under the send lock, the send thread uses the sockets.
    ptPktRxStopThread();
    ptPktTxStopThread();
    ptPktTxTerminate();
    ptPktRxTerminate();
    ptORZRecTerminate();
    ptPktCmnTerminate();
    ptTmrTerminate();
    ptMsgQTerminate();
    g_blKTSProtInited = 0;
    return 0;
}

// errno belongs to the calling thread and a later library call may change it, so ask right after
// the failure and from the same thread.
int ptKTSProtGetLastError() { return errno; }

int ptKTSProtSetKESTAddr(u32 addr, u32 mask)
{
    g_ulPtKESTIPAddr = addr;
    g_ulPtKESTNetMask = mask;
    return 0;
}

int ptKTSProtSetSystemAddr(u32 addr, u32 mask)
{
    g_ulPtSystemIPAddr = addr;
    g_ulPtSystemNetMask = mask;
    return 0;
}
