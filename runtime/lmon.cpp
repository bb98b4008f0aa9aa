#include "runtime/lmon.h"

#include "runtime/comm.h"
#include "runtime/consoleops.h"
#include "runtime/lineif.h"
#include "runtime/tcpline.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <unistd.h>

// Room in the event queue: the monitor tells the posters that wait for it
// whenever it has taken events, and when it stops a login.
namespace {
std::mutex &g_roomMx = *new std::mutex;
std::condition_variable &g_roomCv = *new std::condition_variable;
u32 g_roomSeq;

void lm_EventRoom()
{
    {
        std::lock_guard<std::mutex> g(g_roomMx);
        g_roomSeq++;
    }
    g_roomCv.notify_all();
}
} // namespace

u32 lm_EventRoomSeen()
{
    std::lock_guard<std::mutex> g(g_roomMx);
    return g_roomSeq;
}

void lm_EventRoomWait(u32 seen, const lmon_tcp_line *rec)
{
    std::unique_lock<std::mutex> g(g_roomMx);
    g_roomCv.wait(g, [&] { return g_roomSeq != seen || (rec && rec->stop.load()); });
}

static lmon_tcp_line g_TcpLine[LMON_TCP_LINES];
static i32 qTcpLineEvent = -1;
// Events on the queue: raised after each post, lowered as the monitor takes
// them, so that a pass without events asks the queue nothing.
static std::atomic<u32> lm_eventsQueued{0};

i32 lm_event_queue() { return qTcpLineEvent; }
static long qTypeTcpLineEvent = 0;
static i32 qPhyLinkCheck = -1;
static long qTypePhyLinkCheck = 0;
static pthread_t taskLineMon;

static int lm_listen = -1;
static u32 lm_clients = 0;
static lmon_tcp_line *lm_supervisor = nullptr;
static u32 loop_pid = 0;
static u32 lm_loopCounter = 0;
static std::atomic<int> lm_running{0};
static bool lm_wrote = false;   // the last pass drained text: more may wait
// False when the monitor's last wait found no client at the listening
// socket: the next pass then makes no accept call (a refused accept still
// costs a socket's making and unmaking in the kernel).
static bool lm_mayAccept = true;
// Per input driver, the line that the monitor's last wait found without a
// character (-3: none): the next pass does not look at it again. A driver
// moved to another line in between is looked at.
static i32 lm_quietLine[LI_DRIVERS] = {-3, -3, -3, -3, -3, -3, -3, -3, -3, -3};
static constexpr i32 kLmIdlePauseMs = 5;

#define BELLS "\x07\x07\x07"
static const char szNoRecord[] = "\n\r" BELLS "Sorry! Port overflow error. Bye...";
static const char szNoLine[] = "\n\r" BELLS "Sorry! Line allocation error. Bye...";
static const char szSvcTrcTcpHalt[] =
    "\n\r" BELLS "!!! WARNNING !!!!\n\r       Supervisor console want to connect! Bye...";

static void lm_StopSupervisor(lmon_tcp_line **supervisor);

struct lm_event_msg {
    long type;
    u32 event;
};

static void lm_MakeQueues()
{
    if (qTcpLineEvent < 0) {
        qTcpLineEvent = li_CreateQueue(24);
        qTypeTcpLineEvent = static_cast<long>(seed_genMsgType());
    }
    if (qPhyLinkCheck < 0) {
        qPhyLinkCheck = li_CreateQueue(24);
        qTypePhyLinkCheck = static_cast<long>(seed_genMsgType());
    }
}

int LMON_Initialize(u32)
{
    lm_MakeQueues();
    for (auto &r : g_TcpLine)
        lm_FreeTcpLine(&r);
    if (vm_ThreadStart(&taskLineMon, "LMON_Task", LMON_Task, nullptr, 32768, true) != 0) {
        // Nothing drains the console without the line monitor.
        std::printf("LMON: line monitor not started\n\r");
        return -1;
    }
    return 0;
}

int lm_Open(u16 port)
{
    lm_MakeQueues();
    for (auto &r : g_TcpLine)
        lm_FreeTcpLine(&r);
    lm_listen = lm_OpenListen(port);
    lm_clients = 0;
    lm_supervisor = nullptr;
    return lm_listen;
}

void lm_Close()
{
    lm_StopSupervisor(&lm_supervisor);
    for (auto &r : g_TcpLine) {
        if (r.state == -1)
            continue;
        lm_DeleteThread(&r);
        lm_CloseLine(r.line);
        lm_FreeTcpLine(&r);
    }
    lm_clients = 0;
    if (lm_listen >= 0)
        vm_DataCloseSocket(lm_listen);
    lm_listen = -1;
    lm_event_msg m;
    while (msgrcv(qTcpLineEvent, &m, sizeof m.event, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
    lm_eventsQueued = 0;
    lm_EventRoom();
}

int lm_OpenListen(u16 port)
{
    int s = vm_DataSocket();
    if (s < 0)
        return -1;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    vm_sockaddr a{AF_INET, port, INADDR_ANY};
    if (vm_DataBind(s, &a) < 0 || vm_DataListen(s, 5) < 0) {
        std::printf("LMON: port %u not open, err=%d\n\r", port, errno);
        vm_DataCloseSocket(s);
        return -1;
    }
    vm_DataFcntl(s, F_SETFL, vm_DataFcntl(s, F_GETFL, 0) | O_NONBLOCK);
    return s;
}

void *LMON_Task(void *)
{
    setthreadname("LMON_Task");
    lm_UpdateLoopCounter(1);
    lm_listen = lm_OpenListen(LMON_PORT);
    lm_clients = 0;
    lm_supervisor = nullptr;
    lm_Pid(1);
    lm_running = 1;
    lm_Serve(nullptr);
    return nullptr;
}

// A pass that left text queued (it took its most of a driver) is followed
// by the next at once: an answer goes out whole. After a pass that drained
// everything the next comes 1 ms later: the prints of a stream (a trace
// line per block of a download) gather for that millisecond instead of
// waking the monitor one by one; a line's input, a client or a line's end
// still wake it at once. Otherwise the monitor sleeps until it has work.
void lm_Serve(const std::atomic<bool> *stop)
{
    while (!stop || !stop->load()) {
        const u32 seen = g_LineWake.seen();
        lm_Pass();
        if (stop && stop->load())
            break;
        // A look without waiting still tells the next pass whether a client
        // waits at the listening socket.
        if (lm_wrote && LI_PrintBacklog())
            lm_Wait(seen, 0, false);
        else
            lm_Wait(seen, lm_wrote ? 1 : -1, !lm_wrote);
    }
}

// The lines that a wait's poll found without input (revents 0, also after a
// time-out) need no look of their own in the next pass.
static void lm_NoteQuietInputs(const pollfd *p, int n, const int *input_at, const i32 *input_line)
{
    if (n < 0)
        return;
    for (u32 i = 0; i < LI_DRIVERS; i++)
        if (input_at[i] >= 0 && p[input_at[i]].revents == 0)
            lm_quietLine[i] = input_line[i];
}

// The monitor's inputs: the listening socket, the socket of every TCP line
// (its end is found at once), the lines its input drivers read, and the
// ring of the print queues and the event queue.
int lm_Wait(u32 seen, i32 limit_ms, bool rings)
{
    pollfd p[2 + LMON_TCP_LINES + LI_DRIVERS];
    int input_at[LI_DRIVERS];
    i32 input_line[LI_DRIVERS];
    int count = 0;
    const int listen_at = lm_listen >= 0 ? count : -1;
    if (lm_listen >= 0)
        p[count++] = pollfd{lm_listen, POLLIN, 0};
    for (const auto &r : g_TcpLine)
        if (r.state != -1 && r.sock >= 0)
            p[count++] = pollfd{r.sock, POLLRDHUP, 0};
    for (u32 i = 0; i < LI_DRIVERS; i++) {
        input_at[i] = -1;
        lm_quietLine[i] = -3;
        const int line = LI_GetIputLine(i);
        input_line[i] = line;
        if (line < 0)
            continue;
        const int fd = COMM_Rx_Wait_Fd(static_cast<u32>(line));
        if (fd == COMM_RX_READY)
            limit_ms = 0;
        else if (fd == COMM_RX_UNKNOWN)
            limit_ms = limit_ms < 0 || limit_ms > kLmIdlePauseMs ? kLmIdlePauseMs : limit_ms;
        else if (fd >= 0) {
            input_at[i] = count;
            p[count++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (!rings && limit_ms >= 0) {
        // Unarmed, a ring costs its ringer no write and wakes nothing.
        int n;
        do
            n = poll(p, static_cast<nfds_t>(count), limit_ms);
        while (n < 0 && errno == EINTR);
        lm_mayAccept = n != 0 && (listen_at < 0 || n < 0 || p[listen_at].revents != 0);
        lm_NoteQuietInputs(p, n, input_at, input_line);
        return n;
    }
    const int wfd = g_LineWake.arm(seen);
    if (wfd >= 0)
        p[count++] = pollfd{wfd, POLLIN, 0};
    else if (g_LineWake.seen() != seen)
        limit_ms = 0;
    else
        limit_ms = limit_ms < 0 || limit_ms > kLmIdlePauseMs ? kLmIdlePauseMs : limit_ms;
    int n;
    do
        n = poll(p, static_cast<nfds_t>(count), limit_ms);
    while (n < 0 && errno == EINTR);
    const bool rung = wfd >= 0 && n > 0 && p[count - 1].revents != 0;
    if (rung || wfd < 0)
        g_LineWake.settle();
    else
        g_LineWake.armed.store(0);
    lm_mayAccept = n < 0 || (listen_at >= 0 && p[listen_at].revents != 0);
    lm_NoteQuietInputs(p, n, input_at, input_line);
    return n;
}

static void lm_refuse(int sock, const char *text)
{
    vm_DataSend(sock, text, static_cast<u32>(std::strlen(text)), 0);
    vm_DataCloseSocket(sock);
}

u32 lm_Pass()
{
    lm_UpdateLoopCounter(1);
    const bool may_accept = lm_mayAccept;
    lm_mayAccept = true;   // a pass without a wait before it looks again
    if (lm_listen >= 0 && may_accept) {
        int sock = lm_GetClient(lm_listen, &lm_clients);
        if (sock >= 0) {
            lmon_tcp_line *rec = lm_AllocTcpLine();
            if (!rec) {
                lm_refuse(sock, szNoRecord);
                lm_clients--;
            } else {
                int line = lm_MakeNewLine(sock);
                if (line < 0) {
                    lm_refuse(sock, szNoLine);
                    lm_FreeTcpLine(rec);
                    lm_clients--;
                } else {
                    rec->sock = sock;
                    rec->line = line;
                    if (lm_CreateThread(rec) < 0) {
                        // Without its login the client is refused; the
                        // line closes the socket.
                        COMM_Put_String(static_cast<u32>(line), reinterpret_cast<const u8 *>(szNoLine),
                                        sizeof szNoLine - 1);
                        lm_CloseLine(line);
                        lm_FreeTcpLine(rec);
                        lm_clients--;
                    }
                }
            }
        }
    }
    LMON_CheckEthLink();
    lm_CheckLineState(&lm_clients, &lm_supervisor);
    int wrote = LI_PrintAll();
    lm_wrote = wrote != 0;
    u32 pause = (wrote || uart_InMaintenance()) ? 1 : kLmIdlePauseMs;
    // LI_PutCharAll, less the lines the wait before found quiet.
    for (u32 i = 0; i < LI_DRIVERS; i++) {
        const i32 quiet = lm_quietLine[i];
        lm_quietLine[i] = -3;
        if (quiet < 0 || LI_GetIputLine(i) != quiet)
            LI_PutCharInput(i);
    }
    return pause;
}

void LMON_CheckEthLink() {}
void lm_DisplayRtcMinute() {}

int lm_GetClient(int listen_sock, u32 *client_count)
{
    int s = accept4(listen_sock, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0)
        return -1;
    if (*client_count > 0) {
        vm_DataCloseSocket(s);   // one client at a time
        return -1;
    }
    (*client_count)++;
    return s;
}

lmon_tcp_line *lm_AllocTcpLine()
{
    for (auto &r : g_TcpLine) {
        if (r.state == -1) {
            r.state = 0;
            r.prn = -1;
            r.inp = -1;
            r.stop = false;
            r.tid = 0;
            return &r;
        }
    }
    return nullptr;
}

void lm_FreeTcpLine(lmon_tcp_line *rec)
{
    if (!rec)
        return;
    rec->state = -1;
    rec->sock = -1;
    rec->line = -1;
    rec->prn = -1;
    rec->inp = -1;
}

lmon_tcp_line *lm_SearchTcpLineByFd(i32 sock)
{
    for (auto &r : g_TcpLine)
        if (r.state != -1 && r.sock == sock)
            return &r;
    return nullptr;
}

lmon_tcp_line *lm_SearchTcpLineByLineId(i32 line)
{
    for (auto &r : g_TcpLine)
        if (r.state != -1 && r.line == line)
            return &r;
    return nullptr;
}

int lm_MakeNewLine(int sock)
{
    int line = COMM_Get_Line_Free();
    if (line < 0)
        return COMM_ERR_NO_FREE;
    // The console's answers are written whole; Nagle would hold each one
    // back for the client's delayed ACK.
    int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    i32 s = sock;
    if (!COMM_Open_Line_IF(static_cast<u32>(line), ETHER_Recv_Char, ETHER_Send_Char, ETHER_Recv_Packet,
                           ETHER_Send_Packet, ETHER_Check_Rx_Bytes, ETHER_Close,
                           reinterpret_cast<const u8 *>(&s), sizeof s))
        return COMM_ERR_NO_FREE;
    COMM_Set_Rx_Fd(static_cast<u32>(line), sock);
    return line;
}

void lm_CloseLine(i32 line)
{
    if (line >= COMM_LINE_USER_FIRST)
        COMM_Close_Line_IF(static_cast<u32>(line));
}

int lm_CreateThread(lmon_tcp_line *rec)
{
    if (!rec)
        return -1;
    rec->stop = false;
    if (vm_ThreadStart(&rec->thread, "TcpLine_Task", TcpLine_Task, rec, 16384 + sizeof(par_args), false) != 0)
        return -1;
    rec->state = 1;
    return 1;
}

// The login thread is asked to stop and joined; its waits end on the
// stop's ring, so it is never cut off holding a lock.
int lm_DeleteThread(lmon_tcp_line *rec)
{
    if (!rec || rec->state != 1)
        return 0;
    rec->stop = true;
    rec->wake.ring();
    lm_EventRoom();
    int r = pthread_join(rec->thread, nullptr);
    if (r != 0)
        std::printf("Thread pthread_join failed, err=%d, thread=%08x\n\r", r,
                    static_cast<unsigned>(rec->tid.load()));
    rec->state = 0;
    return r;
}

void lm_RecoverToSvc(lmon_tcp_line *rec)
{
    if (!rec)
        return;
    lm_DeleteThread(rec);
    lm_CloseLine(rec->line);
    LI_RecoverBackupPrintLine();
    if (rec->inp != -1) {
        LI_ChangeIputLine(static_cast<u32>(rec->inp), 0);
        if (rec->inp == 0)
            LI_ChangeInputState(0, 1, 1, 0, 0);
    }
    lm_FreeTcpLine(rec);
}

static void lm_StopSupervisor(lmon_tcp_line **supervisor)
{
    if (*supervisor) {
        lm_DeleteThread(*supervisor);
        lm_FreeTcpLine(*supervisor);
        *supervisor = nullptr;
    }
}

int lm_SendEvent(u32 event, const lmon_tcp_line *)
{
    lm_event_msg m{qTypeTcpLineEvent, event};
    if (msgsnd(qTcpLineEvent, &m, sizeof m.event, IPC_NOWAIT) != 0)
        return -1;
    lm_eventsQueued.fetch_add(1);
    g_LineWake.ring();
    return 0;
}

void lm_SendEventPhyLinkCheck(u8 value)
{
    struct {
        long type;
        u8 v;
    } m{qTypePhyLinkCheck, value};
    msgsnd(qPhyLinkCheck, &m, 1, IPC_NOWAIT);
}

void lm_CheckLineState(u32 *client_count, lmon_tcp_line **supervisor)
{
    for (auto &r : g_TcpLine) {
        if (r.state == -1 || r.sock == LMON_SOCK_SUPERVISOR)
            continue;
        bool alive = vm_DataIsConnected(r.sock) && COMM_Recv_Bytes(static_cast<u32>(r.line)) >= 0;
        if (alive)
            continue;
        lm_StopSupervisor(supervisor);
        lm_RecoverToSvc(&r);
        if (*client_count)
            (*client_count)--;
    }

    lm_event_msg m;
    while (lm_eventsQueued.load() > 0) {
        const ssize_t n = msgrcv(qTcpLineEvent, &m, sizeof m.event, qTypeTcpLineEvent, IPC_NOWAIT | MSG_NOERROR);
        if (n >= 0 || errno == ENOMSG)
            lm_eventsQueued.fetch_sub(1);
        if (n != static_cast<ssize_t>(sizeof m.event))
            break;
        lm_EventRoom();
        u32 sock16 = m.event >> 16;
        u32 code = m.event & 0xFFFF;
        lmon_tcp_line *rec = lm_SearchTcpLineByFd(sock16 == 0xFFFF ? LMON_SOCK_SUPERVISOR
                                                                   : static_cast<i32>(sock16));
        if (!rec && sock16 != 0xFFFF)
            break;
        switch (code) {
        case LM_EVT_REJECTED:
        case LM_EVT_IDLE:
        case LM_EVT_LOST:
            if (!rec)
                break;
            lm_CloseLine(rec->line);
            if (rec->prn != -1)
                LI_ChangePrintLine(static_cast<u32>(rec->prn), 0);
            if (rec->inp != -1)
                LI_ChangeIputLine(static_cast<u32>(rec->inp), 0);
            break;
        case LM_EVT_TAKE_CONSOLE:
            if (!rec)
                break;
            LI_EnablePrintLine(static_cast<u32>(LI_GetPrintLine(0)), 0);
            rec->prn = 0;
            LI_ChangePrintLine(0, static_cast<u32>(rec->line));
            rec->inp = 0;
            LI_ChangeIputLine(0, static_cast<u32>(rec->line));
            break;
        case LM_EVT_TAKE_PRINT1:
        case LM_EVT_TAKE_PRINT1B:
            if (!rec)
                break;
            rec->prn = 1;
            LI_ChangePrintLine(1, static_cast<u32>(rec->line));
            LI_ChangePrintState(1, 1, 1, 0, 0);
            break;
        case LM_EVT_ACCEPTED: {
            if (!rec)
                break;
            LI_EnablePrintLine(static_cast<u32>(LI_GetPrintLine(0)), 0);
            rec->prn = 0;
            LI_ChangeAllPrintLine(static_cast<u32>(rec->line));
            rec->inp = 0;
            LI_ChangeIputLine(0, static_cast<u32>(rec->line));
            lm_StopSupervisor(supervisor);
            lmon_tcp_line *svc = lm_AllocTcpLine();
            if (svc) {
                svc->sock = LMON_SOCK_SUPERVISOR;
                svc->line = 0;
                if (lm_CreateThread(svc) < 0)
                    lm_FreeTcpLine(svc);
                else
                    *supervisor = svc;
            }
            break;
        }
        case LM_EVT_SUPERVISOR: {
            lmon_tcp_line *remote = lm_SearchTcpLineByLineId(LI_GetPrintLine(0));
            if (remote && remote->sock != LMON_SOCK_SUPERVISOR)
                COMM_Put_String(static_cast<u32>(remote->line), reinterpret_cast<const u8 *>(szSvcTrcTcpHalt),
                                sizeof szSvcTrcTcpHalt - 1);
            else
                remote = nullptr;
            lm_StopSupervisor(supervisor);
            if (remote) {
                lm_RecoverToSvc(remote);
                if (*client_count)
                    (*client_count)--;
            }
            break;
        }
        default:
            break;
        }
    }
}

u32 lm_UpdateLoopCounter(u32 reset)
{
    lm_loopCounter = reset ? 0 : lm_loopCounter + 1;
    return lm_loopCounter;
}

int lm_Initialized() { return lm_running.load(); }

u32 lm_Pid(u32 set)
{
    if (set)
        loop_pid = static_cast<u32>(getpid());
    return loop_pid;
}
