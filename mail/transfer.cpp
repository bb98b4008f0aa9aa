/*
 * Uploads stored messages over an FTP-style dialogue, with one thread serving all slots. A slot in
 * the CONNECT state gets its control connection, moves to CONTROL, and is then driven by the
 * peer's replies: each expected reply triggers the next command, until the data connection opens
 * and the message goes out in timed pieces. Each pass gives every slot at most one step of each
 * kind, after which the thread sleeps in poll until a socket, a deadline or the wake descriptor
 * calls for more. The slot's cState hands it over, so it is stored after the other fields are
 * ready. Failures end in clearing the slot, which closes its descriptors and makes it idle.
 */
#include "mail/transfer.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/preamble.h"
#include "channel/spbackup.h"
#include "runtime/trace.h"
#include "control/callid.h"
#include "control/mainloop.h"
#include "control/startup.h"
#include "mail/mail.h"
#include "runtime/config.h"
#include "runtime/monotime.h"
#include "runtime/print.h"
#include "runtime/sockcheck.h"
#include "runtime/sockwait.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/vmfile.h"

// Indexed by the slot's iStep: on_reply compares the peer's code with the reply text of that row.
// The wait after a message's data uses FTP_STEP_AFTER_DATA and takes its code from on_reply
// instead.
const FtpCliCmd FtpCli_Cmds[8] = {
    {0, "220", "USER"}, {1, "331", "PASS"}, {2, "230", "TYPE"}, {3, "200", "PASV"},
    {4, "227", "STOR"}, {5, "150", nullptr}, {6, "226", "QUIT"}, {7, "220", nullptr},
};

#define FTP_T2(...)                  \
    do {                             \
        if (trace_switch(TR_TRANSFER))                \
            mt_printf(__VA_ARGS__);  \
    } while (0)

namespace {
constexpr u16 LOCAL_PORT = 6780;

long ticks()
{
    return static_cast<long>(timer_ticks());
}

// Takes the field by reference and leaves -1 in it, so that closing twice does not hit a
// descriptor number reused elsewhere.
void close_fd(i32 &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Empties all the working fields but leaves cState alone. The caller stores the state afterwards,
// so that the slot is not announced as idle while its descriptors are still being closed.
void reset(SpBackupSlot &s)
{
    close_fd(s.iConnSocket);
    close_fd(s.iCtrlSocket);
    close_fd(s.iDataSocket);
    if (s.iFileHandle >= 0)
        VmFileClose(s.iFileHandle);
    s.iFileHandle = -1;
    s.iStep = -1;
    s.dState = FTPCLI_D_NONE;
    s.dwCtrlTime = 0;
    s.iFileIndex = 0;
    s.iFileCount = 0;
    s.ucType = 0;
    s.ucRetry = 0;
    s.bHeaderSent = 0;
    s.bPreamble = 0;
    s.uiReplyLen = 0;
    s.wPort = 0;
    s.dwServerIp = 0;
    s.llNextPiece = 0;
}

// Sends all of data within 10 s of no progress, waiting in poll() for the
// socket: 1 when all went out, else 0.
int send_all(SpBackupSlot &s, int fd, const void *data, u32 n)
{
    const u8 *p = static_cast<const u8 *>(data);
    u32 done = 0;
    i64 deadline = mono_ms() + SPBACKUP_TIMEOUT_MS;
    while (done < n) {
        const int r = _HttpSafeSend(fd, p + done, n - done, 0);
        if (r > 0) {
            done += u32(r);
            // Progress renews the deadline, so a slow but steady peer may take longer than 10 s in
            // total.
            deadline = mono_ms() + SPBACKUP_TIMEOUT_MS;
            continue;
        }
        // A result of 0 is treated like a full socket buffer: it falls through to the checks and
        // the wait below.
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return 0;
        // The control connection is checked even while data is being sent, since without it the
        // transfer could not be confirmed.
        if (s.iCtrlSocket < 0 || !Is_Connected(s.iCtrlSocket))
            return 0;
        if (sock_wait_until(fd, POLLOUT, deadline) != 1)
            return 0;
    }
    return 1;
}

int Send_CtrlMsg_NonBlock(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    return send_all(s, s.iCtrlSocket, s.acCtrlLine, u32(std::strlen(s.acCtrlLine)));
}

int Send_Data_NonBlock(int slot, const void *data, u32 n)
{
    SpBackupSlot &s = spbackup_slot(slot);
    return send_all(s, s.iDataSocket, data, n);
}

// Sends the command line in acCtrlLine; traced with the password hidden.
bool command(int slot, const char *shown = nullptr)
{
    // On failure the slot has already been cleared when this returns false. Callers therefore set
    // iStep only after true; setting it regardless would leave a step number in an idle slot.
    SpBackupSlot &s = spbackup_slot(slot);
    FTP_T2("\r\n%06ld %d] %s\r\n", ticks(), slot, shown ? shown : s.acCtrlLine);
    if (Send_CtrlMsg_NonBlock(slot))
        return true;
    FTP_T2("\r\n%06ld %d] Error: Send Control Message, Clear_SpBackup_FtpCli\r\n", ticks(), slot);
    Clear_SpBackup_FtpCli(slot);
    return false;
}

// The QUIT line: TRUE only when every listed message went out and its
// reply came back; the slot is idle afterwards.
void quit(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    const bool all = s.iFileCount > 0 && s.iFileIndex == s.iFileCount;
    if (s.iCtrlSocket >= 0) {
        std::snprintf(s.acCtrlLine, sizeof s.acCtrlLine, "%s %s\r\n", "QUIT", all ? "TRUE" : "FALSE");
        FTP_T2("\r\n%06ld %d] %s\r\n", ticks(), slot, s.acCtrlLine);
        // The result is ignored because the slot is cleared next whether or not the line went out.
        Send_CtrlMsg_NonBlock(slot);
    }
    Clear_SpBackup_FtpCli(slot);
}

void password(char *out, u32 size)
{
    if (ConfigGetParam("SPBACKUP_PASSWD", out, size) != CONFIG_OK || !out[0])
        std::snprintf(out, size, "%s", "kelbitun");
}

// The data connection (waited for here, up to the time-out).
bool data_connect(sockaddr_in to, i32 *fd_out)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The DSCP value fills the upper six bits of the TOS byte, hence the factor of 4: 46 becomes
    // 184.
    const int one = 1, tos = own_dscp() * 4, small = 1024;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    // The wait happens on the thread that serves all slots, so the others stand still until this
    // connection is made or fails.
    if (sock_nonblock(fd) < 0 || sock_connect(fd, to, SPBACKUP_TIMEOUT_MS) != 0) {
        close(fd);
        return false;
    }
    *fd_out = fd;
    return true;
}

// A non-blocking connect begun: 1 made at once, 0 in progress, -1 failed
// (errno set).
int connect_begin(int fd, const sockaddr_in &to)
{
    // Repeating connect after a signal can report EALREADY, since the first call has started the
    // attempt. That is why it counts as in progress below.
    int r;
    do
        r = connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return 1;
    return errno == EINPROGRESS || errno == EALREADY ? 0 : -1;
}

// The control connection, made beside the other slots: the attempt starts
// here and the thread's poll watches it with the slot's own deadline, so a
// server that does not answer holds only its own slot.
int control_connect_begin(int slot, SpBackupSlot &s)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1, tos = own_dscp() * 4;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    s.xLocalAddr = sockaddr_in {};
    s.xLocalAddr.sin_family = AF_INET;
    // Each slot has its own local port, for example 6782 for slot 2, so two slots do not compete
    // for one.
    s.xLocalAddr.sin_port = htons(u16(LOCAL_PORT + slot));
    s.xLocalAddr.sin_addr.s_addr = own_ip();
    // A failed bind leaves the connection to any local port.
    bind(fd, reinterpret_cast<sockaddr *>(&s.xLocalAddr), sizeof s.xLocalAddr);
    if (sock_nonblock(fd) < 0) {
        close(fd);
        return -1;
    }
    int r = connect_begin(fd, s.xServerAddr);
    int cur = fd;
    // errno is still that of the connect, as nothing has run since. Other errors are not tried
    // again here but are left to the retry in connect_step.
    if (r < 0 && (errno == EADDRNOTAVAIL || errno == EADDRINUSE)) {
        // The fixed local port may still be in TIME_WAIT towards this
        // server: the same attempt goes on from any local port.
        close(fd);
        cur = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (cur < 0)
            return -1;
        // The replacement socket is not bound, so the system picks its local port.
        setsockopt(cur, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
        r = sock_nonblock(cur) == 0 ? connect_begin(cur, s.xServerAddr) : -1;
    }
    if (r < 0) {
        close(cur);
        return -1;
    }
    // The slot takes the descriptor only once the attempt is made or under way. After a failure
    // the field keeps -1 and the next pass starts afresh.
    s.iConnSocket = cur;
    s.llConnDeadline = mono_ms() + SPBACKUP_TIMEOUT_MS;
    return r;
}

// The attempt under way: 1 made, 0 still in progress, -1 failed or out of time.
int control_connect_check(SpBackupSlot &s)
{
    pollfd p{s.iConnSocket, POLLOUT, 0};
    // A time-out of 0 only looks at the socket. Writable can mean connected or failed, and
    // SO_ERROR tells which.
    if (poll(&p, 1, 0) > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(s.iConnSocket, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
            return -1;
        if (err == 0)
            return 1;
        if (err != EINPROGRESS && err != EALREADY)
            return -1;
    }
    // The clock is read after the socket, so a connection completed just at the deadline still
    // counts.
    return mono_ms() >= s.llConnDeadline ? -1 : 0;
}

void connect_step(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    int r;
    if (s.iConnSocket >= 0) {
        r = control_connect_check(s);
        if (r == 0)
            return;
    } else {
        // Two attempts are allowed. The first failure sets ucRetry to 1 and the second to 2, and
        // the pass after that gives the slot up.
        if (s.ucRetry > 1) {
            FTP_T2("\r\n%06ld %d] FTP CLI Fail!!\r\n", ticks(), slot);
            Clear_SpBackup_FtpCli(slot);
            return;
        }
        s.dwCtrlTime = mono_ms();
        r = control_connect_begin(slot, s);
        if (r == 0)
            return;
    }
    // A failed attempt is not repeated at once; the slot stays in CONNECT and
    // spbackup_wait_for_work brings it back within about a second.
    if (r < 0) {
        close_fd(s.iConnSocket);
        s.ucRetry++;
        FTP_T2("\r\n%06ld %d] retry control socket connect\r\n", ticks(), slot);
        return;
    }
    // The descriptor moves from one field to the other, so that reset closes it once.
    s.iCtrlSocket = s.iConnSocket;
    s.iConnSocket = -1;
    s.iStep = 0;
    s.uiReplyLen = 0;
    s.dwCtrlTime = mono_ms();
    // Stored last, after the step, the reply length and the time have been set for the command
    // phase.
    s.cState.store(FTPCLI_C_CONTROL, std::memory_order_release);
    FTP_T2("\r\n%06ld %d] set cState to FTPCLI_C_CONTROL\r\n", ticks(), slot);
}

bool DataFileCheck(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    s.bHeaderSent = 0;
    // A copy of the name: the path is written into the same slot.
    char name[sizeof s.acFileList[0]];
    std::memcpy(name, s.acFileList[s.iFileIndex], sizeof name);
    name[sizeof name - 1] = 0;
    // The message is looked for in the first store and then in the second. acDataPath keeps the
    // path that opened, which the data phase uses again.
    std::snprintf(s.acDataPath, sizeof s.acDataPath, "/mnt/nand1/msg/%s.usr", name);
    i32 fd = VmFileOpen(s.acDataPath, 0);
    if (fd < 0) {
        std::snprintf(s.acDataPath, sizeof s.acDataPath, "/mnt/nand2/%s.usr", name);
        fd = VmFileOpen(s.acDataPath, 0);
    }
    if (fd < 0) {
        FTP_T2("\r\n%06ld %d] No File Exists\r\n", ticks(), slot);
        return false;
    }
    char field[USR_PREAMBLE_LEN];
    // Both the seek and the read must deliver in full; a short file counts as having no preamble
    // rather than as an error.
    const bool got = VmFileSeek(fd, USR_PREAMBLE_OFF, 0) == i32(USR_PREAMBLE_OFF) &&
                     VmFileRead(fd, sizeof field, field) == i32(sizeof field);
    VmFileClose(fd);
    std::memcpy(s.acPreamblePath, got ? field : "empty", got ? sizeof field : 6);
    s.acPreamblePath[40] = 0;
    // Only the message's own preamble is ever opened.
    const long num = std::strtol(name, nullptr, 10);
    // The message number comes from the digits leading the name and must lie in 1 to 65535 before
    // the u16 conversion, which would otherwise wrap 65537 to 1.
    s.bPreamble = got && num > 0 && num <= 0xFFFF && usr_preamble_path_ok(u16(num), field) ? 1 : 0;
    if (!s.bPreamble)
        std::strcpy(s.acPreamblePath, "empty");
    return true;
}

bool SpBackup_InitDataSocket(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    s.xDataAddr = sockaddr_in {};
    s.xDataAddr.sin_family = AF_INET;
    s.xDataAddr.sin_port = htons(s.wPort);
    // The address is the server's own as kept in the slot; from the PASV reply only the port is
    // used. dwServerIp is in host order, unlike own_ip's value, hence htonl.
    s.xDataAddr.sin_addr.s_addr = htonl(s.dwServerIp);
    i32 fd = -1;
    if (!data_connect(s.xDataAddr, &fd)) {
        s.dState = FTPCLI_D_NONE;
        FTP_T2("\r\n%06ld %d] Fail to data connection\r\n", ticks(), slot);
        return false;
    }
    s.iDataSocket = fd;
    s.dState = FTPCLI_D_SEND;
    // Due at once, so the header goes out later in the same pass, when spbackup_pass reaches its
    // data loop.
    s.llNextPiece = mono_ms();
    FTP_T2("\r\n%06ld %d] Set dState == FTPCLI_D_SEND\r\n", ticks(), slot);
    return true;
}

void pasv(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    std::snprintf(s.acCtrlLine, sizeof s.acCtrlLine, "%s\r\n", "PASV");
    if (command(slot))
        s.iStep = 4;
}

// One whole reply of the peer at the slot's step.
void on_reply(int slot, const char *reply, int code)
{
    SpBackupSlot &s = spbackup_slot(slot);
    // A longer reply keeps its head.
    std::snprintf(s.acCtrlLine, sizeof s.acCtrlLine, "%.*s", int(sizeof s.acCtrlLine - 1), reply);
    char want[4];
    const int step = s.iStep;
    std::snprintf(want, sizeof want, "%s", step == FTP_STEP_AFTER_DATA ? "226" : FtpCli_Cmds[step].reply);
    // After the data, 250 is accepted besides 226, as FTP allows either for a completed transfer.
    const bool match = code == std::atoi(want) || (step == FTP_STEP_AFTER_DATA && code == 250);
    if (!match) {
        if (step == 3) {
            // The reply to TYPE, whatever it is, goes on to PASV.
            FTP_T2("\r\n%06ld %d] Not Match, %s\r\n", ticks(), slot, reply);
            pasv(slot);
            return;
        }
        FTP_T2("\r\n%06ld %d] Not Match, Clear_SpBackup_FtpCli, %s\r\n", ticks(), slot, reply);
        quit(slot);
        return;
    }
    switch (step) {
    case 0:
        std::snprintf(s.acCtrlLine, sizeof s.acCtrlLine, "%s %s %02x%02x%02x%02x%02x%02x\r\n", "USER", "user",
                      own_mac()[0], own_mac()[1], own_mac()[2], own_mac()[3], own_mac()[4], own_mac()[5]);
        if (command(slot))
            s.iStep = 1;
        break;
    case 1: {
        char pw[CONFIG_TEXT_MAX + 1];
        password(pw, sizeof pw);
        std::snprintf(s.acCtrlLine, sizeof s.acCtrlLine, "%s %s\r\n", "PASS", pw);
        std::memset(pw, 0, sizeof pw);
        if (command(slot, "PASS ****"))
            s.iStep = 2;
        break;
    }
    case 2:
        std::snprintf(s.acCtrlLine, sizeof s.acCtrlLine, "%s %s\r\n", "TYPE", "I");
        if (command(slot))
            s.iStep = 3;
        break;
    case 3:
        pasv(slot);
        break;
    case 4: {
        // A reply with code 227 but no readable address block cannot be continued, so it ends the
        // dialogue like a wrong code.
        const i32 port = SpBackup_GetPasvDataPort(reply);
        if (port < 0) {
            FTP_T2("\r\n%06ld %d] Not Match, Clear_SpBackup_FtpCli, %s\r\n", ticks(), slot, reply);
            quit(slot);
            return;
        }
        s.wPort = u16(port);
        char name[sizeof s.acFileList[0]];
        std::memcpy(name, s.acFileList[s.iFileIndex], sizeof name);
        name[sizeof name - 1] = 0;
        // wslot() is in network order and is converted for the name: message "123" on slot 7 is
        // stored as "123_7.pcm".
        std::snprintf(s.acCtrlLine, sizeof s.acCtrlLine, "%s %s_%d%s\r\n", "STOR", name, int(ntohs(wslot())),
                      ".pcm");
        if (command(slot))
            s.iStep = 5;
        break;
    }
    case 5:
        // The file is checked before the data connection is opened, so a missing message costs no
        // connection. iStep stays at 5 until SpBackup_DataControl has sent the whole message.
        if (!DataFileCheck(slot)) {
            FTP_T2("\r\n%06ld %d] DataFileCheck == FALSE\r\n", ticks(), slot);
            quit(slot);
        } else if (!SpBackup_InitDataSocket(slot)) {
            FTP_T2("\r\n%06ld %d] bAckMsg %02X, Clear_SpBackup_FtpCli\r\n", ticks(), slot, 0);
            quit(slot);
        }
        break;
    case FTP_STEP_AFTER_DATA:
        // iFileIndex was advanced when the data ended, so it already points at the next message,
        // which gets a new PASV on the same control connection.
        if (s.iFileIndex < s.iFileCount)
            pasv(slot);
        else
            quit(slot);
        break;
    default:
        quit(slot);
    }
}

void SpBackup_CmdProcess(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    // The data of a message in flight: its reply is read after it.
    if (s.dState == FTPCLI_D_SEND)
        return;
    // One byte is kept free for a terminator. Replies may arrive in fragments, so new bytes are
    // added behind those left from earlier passes.
    const u32 room = sizeof s.acReply - 1 - s.uiReplyLen;
    bool closed = false;
    if (room > 0) {
        const ssize_t r = recv(s.iCtrlSocket, s.acReply + s.uiReplyLen, room, MSG_DONTWAIT);
        if (r > 0)
            s.uiReplyLen += u32(r);
        else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            closed = true;
    }
    char reply[sizeof s.acReply];
    // Buffered text is examined before a close is acted on, so a last reply that arrives together
    // with the close is still handled.
    const int code = spbackup_take_reply(s.acReply, &s.uiReplyLen, reply, sizeof reply);
    if (code > 0) {
        s.dwCtrlTime = mono_ms();
        on_reply(slot, reply, code);
        return;
    }
    // Either the text does not begin with a three-digit code, or the buffer is full without a
    // complete reply, which could then never become complete.
    if (code < 0 || s.uiReplyLen >= sizeof s.acReply - 1) {
        FTP_T2("\r\n%06ld %d] Not Match, Clear_SpBackup_FtpCli, %s\r\n", ticks(), slot, s.acReply);
        quit(slot);
        return;
    }
    // The link is gone, so the slot is cleared directly without trying to send QUIT.
    if (closed || !Is_Connected(s.iCtrlSocket)) {
        FTP_T2("\r\n%06ld %d] No Received Control Msg, Not Connected, Clear_SpBackup_FtpCli\r\n", ticks(), slot);
        Clear_SpBackup_FtpCli(slot);
        return;
    }
    // A silent peer cannot hold a slot for ever.
    if (mono_ms() - s.dwCtrlTime > SPBACKUP_TIMEOUT_MS) {
        FTP_T2("\r\n%06ld %d] No reply within 10 s, Clear_SpBackup_FtpCli\r\n", ticks(), slot);
        quit(slot);
    }
}

// Opens the next source of the message after the header: its preamble,
// else the message past its header.
bool open_next(int slot, bool preamble)
{
    // Any source still open is closed first, so iFileHandle owns one file at a time and moving
    // from preamble to message leaks nothing.
    SpBackupSlot &s = spbackup_slot(slot);
    if (s.iFileHandle >= 0)
        VmFileClose(s.iFileHandle);
    if (preamble) {
        s.iFileHandle = VmFileOpen(s.acPreamblePath, 0);
        return s.iFileHandle >= 0;
    }
    s.iFileHandle = VmFileOpen(s.acDataPath, 0);
    // The header has already been sent on its own, so reading starts behind it; otherwise it would
    // appear twice in the upload.
    return s.iFileHandle >= 0 && VmFileSeek(s.iFileHandle, USR_HEADER_LEN, 0) == i32(USR_HEADER_LEN);
}

void fail_data(int slot, const char *why)
{
    FTP_T2("\r\n%06ld %d] %s, Clear_SpBackup_FtpCli\r\n", ticks(), slot, why);
    quit(slot);
}

void SpBackup_DataControl(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    if (s.iDataSocket < 0)
        return;
    const i64 now = mono_ms();
    if (now < s.llNextPiece)
        return;
    // Spaces the steps at least one second apart, counted from the start of this one: the header
    // goes first and the first piece follows a second later.
    s.llNextPiece = now + 1000;
    if (!s.bHeaderSent) {
        const i32 fd = VmFileOpen(s.acDataPath, 0);
        u8 h[USR_HEADER_LEN];
        const bool got = fd >= 0 && VmFileRead(fd, sizeof h, h) == i32(sizeof h);
        if (fd >= 0)
            VmFileClose(fd);
        FTP_T2("\r\n%06ld %d] Header Read [%s]\r\n", ticks(), slot, s.acDataPath);
        // The header must be read in full before any of it is sent, so a truncated file puts
        // nothing on the data connection.
        if (!got || !Send_Data_NonBlock(slot, h, sizeof h)) {
            fail_data(slot, "Header Sent Error");
            return;
        }
        s.bHeaderSent = 1;
        // A preamble that does not open counts as none.
        if (!(s.bPreamble && open_next(slot, true))) {
            s.bPreamble = 0;
            if (!open_next(slot, false))
                fail_data(slot, "Data Read Fail or End of FTP");
        }
        return;
    }
    // Normally one piece is read and sent per call. The loop goes round again only when the
    // preamble has ended and the message itself takes over.
    for (;;) {
        const i32 n = VmFileRead(s.iFileHandle, SPBACKUP_PIECE, s.aucData);
        if (n < 0) {
            mt_printf("[%d] Error VmFileRead\r\n", slot);
            fail_data(slot, "Data Read Fail or End of FTP");
            return;
        }
        if (n > 0) {
            if (!Send_Data_NonBlock(slot, s.aucData, u32(n)))
                fail_data(slot, "Fail Data Send");
            return;
        }
        if (s.bPreamble) {
            s.bPreamble = 0;
            FTP_T2("\r\n%06ld %d] Get Next Usr File\r\n", ticks(), slot);
            if (!open_next(slot, false)) {
                fail_data(slot, "Data Read Fail or End of FTP");
                return;
            }
            continue;   // its first piece goes in this same step
        }
        // End of the message: the peer's reply to it decides what follows.
        VmFileClose(s.iFileHandle);
        s.iFileHandle = -1;
        // Closing the data connection is what tells the peer that the file is complete, and its
        // confirmation then comes over the control connection.
        close_fd(s.iDataSocket);
        s.iFileIndex++;
        s.dState = FTPCLI_D_NONE;
        s.iStep = FTP_STEP_AFTER_DATA;
        // The time allowed for the confirmation starts now; counted from the last reply, a long
        // transfer would already have used it up.
        s.dwCtrlTime = mono_ms();
        FTP_T2("\r\n%06ld %d] Get Next File Sent[%d], Total[%d]\r\n", ticks(), slot, s.iFileIndex, s.iFileCount);
        return;
    }
}

} // namespace

void spbackup_wait_for_work()
{
    // One entry for the wake descriptor plus one per slot is enough, since a slot adds at most one
    // socket in the loop below.
    pollfd fds[1 + SPBACKUP_SLOTS];
    int n = 0;
    fds[n++] = {spbackup_wake_fd(), POLLIN, 0};
    // A negative value means that no slot has a deadline. With all slots idle, poll then sleeps
    // until the wake descriptor is signalled.
    i64 deadline = -1;
    const i64 now = mono_ms();
    for (int k = 0; k < SPBACKUP_SLOTS; k++) {
        SpBackupSlot &s = spbackup_slot(k);
        const u32 c = s.cState.load(std::memory_order_acquire);
        if (c == FTPCLI_C_CONNECT && s.iConnSocket >= 0) {
            // A connection being made: until it is, or its own time is up.
            fds[n++] = {s.iConnSocket, POLLOUT, 0};
            if (deadline < 0 || s.llConnDeadline < deadline)
                deadline = s.llConnDeadline;
        } else if (c == FTPCLI_C_CONNECT) {
            const i64 d = now + 1000;   // the next attempt, one pass later
            if (deadline < 0 || d < deadline)
                deadline = d;
        } else if (c == FTPCLI_C_CONTROL) {
            i64 d;
            if (s.dState == FTPCLI_D_SEND) {
                // Only the clock matters while a message is being sent. The control socket is left
                // out because SpBackup_CmdProcess does not read it in that state, and a waiting
                // reply would make poll return at once over and over.
                d = s.llNextPiece;
            } else {
                fds[n++] = {s.iCtrlSocket, POLLIN, 0};
                // The extra millisecond matches the strict comparison in SpBackup_CmdProcess:
                // waking exactly at the limit would find nothing expired.
                d = s.dwCtrlTime + SPBACKUP_TIMEOUT_MS + 1;
            }
            if (deadline < 0 || d < deadline)
                deadline = d;
        }
    }
    // A deadline already past gives 0 rather than a negative number, which poll would take as
    // waiting without limit.
    const int timeout = deadline < 0 ? -1 : deadline <= now ? 0 : int(deadline - now);
    if (poll(fds, nfds_t(n), timeout) > 0 && (fds[0].revents & POLLIN)) {
        // Reading drains the wake signal; left unread, it would keep the descriptor readable and
        // later polls would not sleep.
        u64 v;
        if (read(fds[0].fd, &v, sizeof v) < 0) {
            // nothing to drain
        }
    }
}

namespace {
void *_SpBackupFtpClientThread(void *)
{
    setthreadname("_SpBackupFtpClientThread");
    for (;;) {
        // The pass comes before the first wait, so slots filled before the thread started are
        // served straight away.
        spbackup_pass();
        spbackup_wait_for_work();
    }
    return nullptr;
}
} // namespace

// Takes one complete reply off the front of text and returns its code, 0 while it is incomplete,
// or -1 when it does not start with a code. While incomplete, text and *len stay unchanged and the
// next call scans from the beginning again.
int spbackup_take_reply(char *text, u32 *len, char *out, u32 out_size)
{
    u32 pos = 0;
    int code = 0;
    while (pos < *len) {
        const char *eol = static_cast<const char *>(std::memchr(text + pos, '\n', *len - pos));
        if (!eol)
            return 0;
        const char *line = text + pos;
        const u32 end = u32(eol - text) + 1;
        const u32 ll = end - pos;
        const bool digits = ll >= 4 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' &&
                            line[2] >= '0' && line[2] <= '9';
        if (code == 0) {
            if (!digits)
                return -1;
            code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        }
        // A reply of several lines ends at the line with the same code and no hyphen. In
        // "220-Hi\r\n220 Ok\r\n" the first line is passed over and the second ends the reply, so
        // 16 bytes are taken.
        const bool last = digits && (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0') == code &&
                          line[3] != '-';
        pos = end;
        if (last) {
            // A reply longer than out is cut and terminated, but its whole length is still removed
            // from text.
            const u32 n = pos < out_size ? pos : out_size - 1;
            std::memcpy(out, text, n);
            out[n] = 0;
            // Bytes after the reply belong to the next one and move to the front. The terminator
            // needs a spare byte behind *len, which the reader's room calculation keeps.
            std::memmove(text, text + pos, *len - pos);
            *len -= pos;
            text[*len] = 0;
            return code;
        }
    }
    return 0;
}

// For "(192,168,0,10,26,133)" the port is 26 * 256 + 133 = 6789. The first four numbers are
// checked for form but not returned.
i32 SpBackup_GetPasvDataPort(const char *reply)
{
    const char *p = std::strchr(reply, '(');
    if (!p)
        return -1;
    p++;
    int v[6];
    for (int i = 0; i < 6; i++) {
        if (*p < '0' || *p > '9')
            return -1;
        int n = 0, digits = 0;
        while (*p >= '0' && *p <= '9') {
            n = n * 10 + (*p - '0');
            // Stops after three digits or above 255, so n cannot overflow on a long run of digits
            // and the port stays within 65535.
            if (++digits > 3 || n > 255)
                return -1;
            p++;
        }
        v[i] = n;
        if (*p != (i < 5 ? ',' : ')'))
            return -1;
        p++;
    }
    return v[4] * 256 + v[5];
}

void Clear_SpBackup_FtpCli(int slot)
{
    SpBackupSlot &s = spbackup_slot(slot);
    reset(s);
    // Released last, so a thread that sees the slot idle through an acquire load also sees its
    // fields emptied.
    s.cState.store(FTPCLI_C_IDLE, std::memory_order_release);
}

void Initialize_SpBackup_FtpCli()
{
    for (int k = 0; k < SPBACKUP_SLOTS; k++) {
        SpBackupSlot &s = spbackup_slot(k);
        s.iCtrlSocket = -1;
        s.iDataSocket = -1;
        s.iFileHandle = -1;
        reset(s);
        s.cState.store(FTPCLI_C_IDLE, std::memory_order_release);
    }
}

void spbackup_pass()
{
    // The state is read afresh in each loop, so a slot connected here can take its first command
    // step in the same pass.
    for (int i = 0; i < SPBACKUP_SLOTS; i++)
        if (spbackup_slot(i).cState.load(std::memory_order_acquire) == FTPCLI_C_CONNECT)
            connect_step(i);
    for (int i = 0; i < SPBACKUP_SLOTS; i++)
        if (spbackup_slot(i).cState.load(std::memory_order_acquire) == FTPCLI_C_CONTROL)
            SpBackup_CmdProcess(i);
    // Both conditions are tested again because the command step may just have cleared the slot or
    // opened its data connection.
    for (int i = 0; i < SPBACKUP_SLOTS; i++)
        if (spbackup_slot(i).cState.load(std::memory_order_acquire) == FTPCLI_C_CONTROL &&
            spbackup_slot(i).dState == FTPCLI_D_SEND)
            SpBackup_DataControl(i);
}

static u8 g_bSpBackupFtpClientRunning;

// Clears only the flag, so that the next start creates a thread; a thread already running is not
// stopped by it.
void SpBackupFtpClientForget() { g_bSpBackupFtpClientRunning = 0; }

void SpBackupFtpClientStart()
{
    if (g_bSpBackupFtpClientRunning)
        return;
    pthread_t t;
    // The flag is set only when the thread was created, so a failed start can be tried again by
    // calling this once more.
    if (vm_ThreadStart(&t, "_SpBackupFtpClientThread", _SpBackupFtpClientThread, nullptr, 196608, true) == 0)
        g_bSpBackupFtpClientRunning = 1;
}
