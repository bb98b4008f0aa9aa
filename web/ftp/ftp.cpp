// FTP client of the upgrade ordered by the call server.
#include "web/ftp/ftp.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "control/devices.h"
#include "runtime/benchtime.h"
#include "runtime/config.h"
#include "runtime/gpio.h"
#include "runtime/monotime.h"
#include "runtime/netident.h"
#include "runtime/print.h"
#include "runtime/sockcheck.h"
#include "runtime/sockwait.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "web/engine.h"
#include "web/http/http.h"
#include "web/packs/packs.h"
#include "web/web.h"

// Indexed by S.iStep; on_reply compares each answer with the reply text of the current step. Steps
// 3 and 4 both await the 200 for TYPE, 3 leading to PORT and 4 to PASV, and steps 5 and 6 both
// lead on to RETR.
const FtpUpgradeStep FtpUpgradeDialog[10] = {
    {0, "220", "USER"}, {1, "331", "PASS"}, {2, "230", "TYPE"}, {3, "200", "PORT"}, {4, "200", "PASV"},
    {5, "200", "RETR"}, {6, "227", "RETR"}, {7, "150", nullptr}, {8, "226", "QUIT"}, {9, "220", nullptr},
};

static FtpCliSocket strFTPCliSocket;
static pthread_t taskFTPClient;
// Bytes received in the current attempt, for the trace alone; iWritten and iGathered decide
// whether the file is whole.
static i32 idntest;

#define FTP_TRACE(...) http_trace(__VA_ARGS__)

namespace {

// The server of the build when the configuration names none.
constexpr const char FALLBACK_UPGRADE_SERVER[] = "10.10.10.1";
constexpr const char IMAGE_MASK[] = "??72K*";
constexpr const char IMAGE_NAME[] = "72K";
constexpr const char DEFAULT_PASSWORD[] = "kelbitun";

FtpCliSocket &S = strFTPCliSocket;

void close_fd(i32 &fd)
{
    if (fd >= 0) {
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }
    fd = -1;
}

bool get(const char *key, char *buf, u32 size)
{
    memset(buf, 0, size);
    return ConfigGetParam(key, buf, size) == CONFIG_OK && buf[0];
}

// A dotted IPv4 address that is neither 0 nor broadcast, in network order.
bool server_address(const char *text, u32 *out)
{
    // The dots are counted and other characters refused before inet_pton, so a host name fails
    // here and is not looked up. On failure out keeps its old value.
    int dots = 0;
    for (const char *p = text; *p; ++p) {
        if (*p == '.')
            ++dots;
        else if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
    }
    in_addr a{};
    if (dots != 3 || inet_pton(AF_INET, text, &a) != 1 || a.s_addr == 0 || a.s_addr == 0xFFFFFFFFu)
        return false;
    *out = a.s_addr;
    return true;
}

void print_addr(const char *format, int socket, u32 address, u16 port)
{
    const u8 *b = reinterpret_cast<const u8 *>(&address);
    FTP_TRACE(format, socket, b[0], b[1], b[2], b[3], port);
}

// Times are u32 ticks of 10 ms and the result is in ms, never below 0. The unsigned difference
// survives a wrap of the tick count: start 4294967290 and now 10 give 16 ticks, so a limit of 100
// leaves 84 ticks, or 840 ms.
i64 ms_left(u32 start, u32 limit)
{
    u32 now;
    _SetCurrnetTime(&now);
    const i64 left = (i64(limit) - i64(u32(now - start))) * 10;
    return left > 0 ? left : 0;
}

void activity()
{
    _SetCurrnetTime(&S.dwActTime);
}

// True from the sent RETR until QUIT, while a data connection is awaited or open. bFinished ends
// it at once, so no more data is taken after the outcome is decided.
bool data_phase()
{
    return S.iStep >= 7 && S.iStep < FTP_STEP_QUIT && !S.bFinished &&
           (S.bDataPending || S.iDataSocket >= 0);
}

// Sends a command line; the trace shows `shown` in its place.
bool command(const char *shown)
{
    int last = 0;
    FTP_TRACE("FTP >> %s \r\n", shown ? shown : S.acLine);
    return _SendData_NonBlock(S.iCtrlSocket, S.acLine, u32(strlen(S.acLine)), &last) == 1;
}

// bDone must be final before this call, because the line carries it to the server. The step moves
// on even if the send fails; the command loop then ends by the answer, a closed connection or the
// time limit.
void send_quit()
{
    snprintf(S.acLine, sizeof S.acLine, "%s %s\r\n", "QUIT", S.bDone ? "TRUE" : "FALSE");
    command(nullptr);
    S.iStep = FTP_STEP_QUIT;
    // The server's answer is awaited from now.
    activity();
}

// Nothing gathered counts as success, even with no file open. A short write is a failure and
// leaves iGathered as it was; a full one moves the bytes from iGathered to iWritten, so their sum
// stays the number of bytes received.
bool write_gathered(const char *fail_text, const char *write_text)
{
    if (S.iGathered <= 0)
        return true;
    const int w = S.iFileFd >= 0 ? MergeFileWrite(S.iFileFd, u32(S.iGathered), S.pGather) : -1;
    if (w != S.iGathered) {
        FTP_TRACE("%s", fail_text);
        return false;
    }
    S.iWritten += w;
    FTP_TRACE(write_text, w, unsigned(S.iWritten));
    S.iGathered = 0;
    return true;
}

void close_file()
{
    if (S.iFileFd >= 0) {
        fsync(S.iFileFd);
        MergeFileClose(S.iFileFd);
    }
    S.iFileFd = -1;
}

void reset_upgrade_keys()
{
    ConfigSetParam("UPGRADE", "NO");
    ConfigSetParam("UPGR_METHOD", "");
    ConfigSetParam("UPGR_MODE", "");
    ConfigSetParam("UPGR_SERV", "");
    ConfigSetParam("UPGR_FILENAME", "");
    ConfigCommit();
}

// Closes the download file and installs the pack when every announced
// byte came; the done flag tells the outcome.
void finish_file()
{
    if (S.bFinished)
        return;
    // Set first, so a second call leaves the outcome of the first alone.
    S.bFinished = 1;
    write_gathered("FTP Invalid ROM Image Write Operation2 \r\n", "FTP Write 2 [%d] Addr [0x%X]\r\n");
    close_file();
    S.bDone = 0;
    if (S.iSize > 0 && S.iWritten != S.iSize) {
        FTP_TRACE("FTP Receive Fail [Err 3] \r\n");
        return;
    }
    // This call installs the pack from acUpgradeFileName, so the file must be closed before it and
    // the name cleared after it. Answers other than 1 leave bDone at 0.
    if (_IsValidAppImage() == 1) {
        reset_upgrade_keys();
        S.bDone = 1;
    }
    acUpgradeFileName[0] = 0;
}

// The download failed before its install: the server hears FALSE.
void fail_transfer(const char *text)
{
    FTP_TRACE("%s", text);
    close_file();
    S.bFinished = 1;
    S.bDone = 0;
    send_quit();
}

// Removes the old images and creates the download file.
bool prepare_file()
{
    // Both modes come here after the data connection stands, so an attempt that fails earlier
    // keeps the old images.
    _HttpMaskFileDelete(IMAGE_MASK);
    char name[64];
    snprintf(name, sizeof name, "ZQ%sdown.rom", IMAGE_NAME);
    snprintf(acUpgradeFileName, sizeof acUpgradeFileName, "%s/%s", "/home", name);
    MergeFileRemove(acUpgradeFileName);
    S.iFileFd = MergeFileOpen(acUpgradeFileName, MERGEFILE_RDWR_CREATE);
    S.bFirstData = 1;
    return S.iFileFd >= 0;
}

int tcp_socket()
{
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

bool reuse(int fd)
{
    // The attempts bind the same fixed ports, and a port may still be held by a connection just
    // closed; this option can let the bind succeed then.
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        mt_printf("ftpcli: SO_REUSEADDR refused (%s)\r\n", strerror(errno));
        return false;
    }
    return true;
}

bool rcvbuf(int fd)
{
    const int size = FTP_RCVBUF;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        mt_printf("ftpcli: SO_RCVBUF refused (%s)\r\n", strerror(errno));
        return false;
    }
    return true;
}

sockaddr_in inet(u32 address, u16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    return a;
}

// The control connection from the own address and port 6790.
bool connect_control()
{
    const u32 server = S.xServer.sin_addr.s_addr;
    S.iCtrlSocket = tcp_socket();
    if (S.iCtrlSocket < 0) {
        FTP_TRACE("Make Control Socket [err = %d]\r\n", errno);
        return false;
    }
    u32 own = 0;
    _FTPGetIPAddress(&own);
    const u8 *b = reinterpret_cast<const u8 *>(&own);
    FTP_TRACE("My IP Addr %d.%d.%d.%d \r\n", b[0], b[1], b[2], b[3]);
    const sockaddr_in local = inet(own, FTP_CONTROL_PORT);
    if (!reuse(S.iCtrlSocket) ||
        bind(S.iCtrlSocket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        FTP_TRACE("Bind Control Socket [err = %d]\r\n", errno);
        close_fd(S.iCtrlSocket);
        return false;
    }
    if (sock_nonblock(S.iCtrlSocket) != 0) {
        mt_printf("ftpcli: non-blocking mode refused (%s)\r\n", strerror(errno));
        close_fd(S.iCtrlSocket);
        return false;
    }
    if (!_FTPNonBlockConnect(S.iCtrlSocket, server, FTP_SERVER_PORT)) {
        // Port 6790 may still be held towards this server by the last
        // attempt's connection: the attempt goes on from any port.
        const int err = errno;
        // errno is saved before this close, which could overwrite it; it decides whether a second
        // try makes sense.
        close_fd(S.iCtrlSocket);
        if (err != EADDRNOTAVAIL && err != EADDRINUSE)
            return false;
        S.iCtrlSocket = tcp_socket();
        if (S.iCtrlSocket < 0 || sock_nonblock(S.iCtrlSocket) != 0 ||
            !_FTPNonBlockConnect(S.iCtrlSocket, server, FTP_SERVER_PORT)) {
            close_fd(S.iCtrlSocket);
            return false;
        }
    }
    print_addr("Connected Server [S:%d][%d.%d.%d.%d][%d]\r\n", S.iCtrlSocket, server, FTP_SERVER_PORT);
    S.bConnected = 1;
    return true;
}

// Passive mode: the data connection to the control connection's server,
// then the MAC as its first bytes.
int passive_connect()
{
    for (int i = 0; i < 5 && S.iDataSocket < 0; ++i) {
        int fd = tcp_socket();
        if (fd < 0)
            return 0;
        // The receive buffer is set before connecting, as TCP settles its window scaling during
        // the handshake.
        if (!rcvbuf(fd) || sock_nonblock(fd) != 0) {
            close(fd);
            return 0;
        }
        if (_FTPNonBlockConnect(fd, S.dwDataIp, S.wDataPort))
            S.iDataSocket = fd;
        else
            close(fd);
    }
    if (S.iDataSocket < 0)
        return 0;
    u8 mac[6];
    _FTPGetMACAddress(mac);
    char text[13];
    snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    int last = 0;
    if (_SendData_NonBlock(S.iDataSocket, text, 12, &last) != 1)
        return 0;
    if (!prepare_file())
        return 0;
    // The data wait starts anew here, so the time spent on connecting is not charged to it.
    activity();
    S.bDataPending = 0;
    return 1;
}

// One receive of the data connection into the gather area.
int receive_data()
{
    // At least one byte of room is left here, since a full area is written out as soon as it
    // fills. A zero want would make recv return 0, which is read below as the end of the data.
    const i32 room = FTP_GATHER - S.iGathered;
    const i32 want = room < FTP_RECEIVE ? room : FTP_RECEIVE;
    const ssize_t n = recv(S.iDataSocket, S.pGather + S.iGathered, size_t(want), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (ms_left(S.dwActTime, FTP_WAIT) == 0) {
            FTP_TRACE("FTP timeout 7 [%d]\r\n", errno);
            return 0;
        }
        return 1;
    }
    if (n == 0) {
        // The server has sent everything it will send.
        S.bDataEnded = 1;
        close_fd(S.iDataSocket);
        return write_gathered("FTP Invalid ROM Image Write Operation \r\n", "FTP Write 4 [%d] Addr [0x%X]\r\n")
                   ? 1
                   : 0;
    }
    if (n < 0) {
        FTP_TRACE("FTP DataSocketProcess Err 2 [%d] \r\n", errno);
        return 0;
    }
    activity();
    S.iLastRecv = i32(n);
    idntest += i32(n);
    FTP_TRACE("FTP Total Receive [%d] \r\n", idntest);
    // The size check below comes before any write of this piece. With a size of 1,000 and 900
    // bytes in, a piece of 200 makes 1,100 and fails.
    S.iGathered += i32(n);
    // A size of 0 is unknown: the server's 226 ends the file.
    if (S.iSize > 0 && S.iWritten + S.iGathered > S.iSize) {
        FTP_TRACE("FTP !!Failed - image too large\r\n");
        return 0;
    }
    if (S.iGathered == FTP_GATHER) {
        S.bFirstData = 0;
        if (!write_gathered("FTP DataSocketProcess Err 1 \r\n", "FTP Write 1 [%d] Addr [0x%X]\r\n"))
            return 0;
        // NAND gets its breath between large writes.
        _FTPSleep10msBase(2);
    }
    return 1;
}

// After a data step: a failure, or every announced byte in, decides what
// the server hears.
void after_data_step(int ok)
{
    // Moving bytes from iGathered to iWritten does not change the sum, so this holds whether or
    // not the tail is in the file yet.
    const bool all = S.iSize > 0 && S.iWritten + S.iGathered == S.iSize;
    if (ok && !all) {
        // An unknown size ends with the 226; a known one must be whole.
        if (S.bDataEnded && S.iSize > 0)
            fail_transfer("FTP Receive Fail [Err 2] \r\n");
        return;
    }
    if (!all) {
        write_gathered("FTP Invalid ROM Image Write Operation3 \r\n", "FTP Write 2 [%d] Addr [0x%X]\r\n");
        fail_transfer("FTP Receive Fail [Err 2] \r\n");
        return;
    }
    // The last byte ends the transfer without waiting for the 226; finish_file still has to write
    // the gathered tail and install the pack before QUIT tells the outcome.
    finish_file();
    FTP_TRACE(S.bDone ? "FTP Receive File Success \r\n" : "FTP Rom Image is not Valid \r\n");
    send_quit();
}

// The 226: the rest of the data is read to its end, then the file is
// finished.
void on_transfer_complete()
{
    // The 226 comes on the control connection and can overtake data still under way, so the data
    // socket is drained here.
    while (S.iDataSocket >= 0 || S.bDataPending) {
        if (S.bDataPending) {
            // The server says everything went, yet no data connection came.
            fail_transfer("FTP Receive Fail [Err 2] \r\n");
            return;
        }
        if (S.iSize > 0 && S.iWritten + S.iGathered >= S.iSize)
            break;
        const int w = sock_wait(S.iDataSocket, POLLIN, ms_left(S.dwActTime, FTP_WAIT));
        if (w <= 0 || !receive_data()) {
            FTP_TRACE("FTP timeout 3 [%d]\r\n", errno);
            write_gathered("FTP Invalid ROM Image Write Operation3 \r\n", "FTP Write 2 [%d] Addr [0x%X]\r\n");
            fail_transfer("FTP Receive Fail [Err 2] \r\n");
            return;
        }
    }
    finish_file();
    FTP_TRACE(S.bDone ? "FTP Upgrade Complete! [1] \r\n" : "FTP Upgrade Fail! [1] \r\n");
    send_quit();
}

// The work of a step whose reply came; false when it failed.
bool perform_step(const char *reply)
{
    // A case that sends a command moves iStep on only after the send succeeded. The new step then
    // says which reply is awaited.
    switch (S.iStep) {
    case 0: {
        u8 m[6];
        _FTPGetMACAddress(m);
        char mac[13];
        snprintf(mac, sizeof mac, "%02x%02x%02x%02x%02x%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
        snprintf(S.acLine, sizeof S.acLine, "%s %s %s\r\n", "USER", "user", mac);
        if (!command(nullptr))
            return false;
        S.iStep = 1;
        return true;
    }
    case 1: {
        char password[100];
        if (!get("UPGR_FTPPASSWD", password, sizeof password))
            snprintf(password, sizeof password, "%s", DEFAULT_PASSWORD);
        snprintf(S.acLine, sizeof S.acLine, "%s %s\r\n", "PASS", password);
        // The trace gets masked text, and both the line and the local copy are wiped before the
        // result is looked at, so they are cleared after a failed send too.
        const bool ok = command("PASS ****");
        memset(S.acLine, 0, sizeof S.acLine);
        memset(password, 0, sizeof password);
        if (!ok)
            return false;
        S.iStep = 2;
        return true;
    }
    case 2:
        snprintf(S.acLine, sizeof S.acLine, "%s %s\r\n", "TYPE", "I");
        if (!command(nullptr))
            return false;
        S.iStep = S.bPassive ? 4 : 3;
        return true;
    case 3: {
        if (!_FTPGetIPAddress(&S.dwOwnIp) || S.dwOwnIp == 0) {
            FTP_TRACE("FTP Get IP Address Fail \r\n");
            return false;
        }
        // The listener must stand before PORT goes out, since the server may connect as soon as it
        // knows the port.
        if (!_MakeDataListenSocket()) {
            FTP_TRACE("FTP Make Listen Socket Fail \r\n");
            return false;
        }
        const u8 *b = reinterpret_cast<const u8 *>(&S.dwOwnIp);
        // PORT carries the port as two bytes: 5000 goes out as 19,136, because 19 * 256 + 136 =
        // 5000.
        snprintf(S.acLine, sizeof S.acLine, "%s %d,%d,%d,%d,%d,%d\r\n", "PORT", b[0], b[1], b[2], b[3],
                 S.wOwnDataPort >> 8, S.wOwnDataPort & 0xFF);
        if (!command(nullptr))
            return false;
        S.iStep = 5;
        return true;
    }
    case 4:
        snprintf(S.acLine, sizeof S.acLine, "%s\r\n", "PASV");
        if (!command(nullptr))
            return false;
        S.iStep = 6;
        return true;
    case 5:
    case 6:
        // Active mode arrives at step 5 with the listener ready; passive mode must first take the
        // port from the 227.
        if (S.iStep == 6) {
            u32 ip = 0;
            u16 port = 0;
            if (!_FTPGetDataServInfo(reply, &ip, &port))
                return false;
            // The data goes to the server of the control connection,
            // whatever address the reply names.
            if (ip != S.xServer.sin_addr.s_addr)
                print_addr("FTP data address of the reply not the server's [S:%d][%d.%d.%d.%d][%d]\r\n",
                           S.iCtrlSocket, ip, port);
            S.dwDataIp = S.xServer.sin_addr.s_addr;
            S.wDataPort = port;
        }
        snprintf(S.acLine, sizeof S.acLine, "%s %s\r\n", "RETR", IMAGE_NAME);
        if (!command(nullptr))
            return false;
        // Already set by the listener in active mode; in passive mode this is what makes the
        // command loop open the data connection.
        S.bDataPending = 1;
        S.iStep = 7;
        return true;
    case 7:
        // Data may have arrived before this reply; until then iSize is 0 and no size check
        // applies.
        S.iSize = ftp_announced_size(reply);
        S.iStep = 8;
        return true;
    case 8:
        on_transfer_complete();
        // True even when the transfer failed, because the function above has then already sent
        // QUIT; false would send a second one.
        return true;
    default:
        return true;
    }
}

enum Flow { GO_ON, END };

// Takes one complete reply. Only a reply after QUIT ends the session; a mismatch or a failed step
// sends QUIT with FALSE and returns GO_ON, so the loop stays to wait for the server's last answer.
Flow on_reply(const char *reply, int code, int *result)
{
    activity();
    FTP_TRACE("FTP << %s \r\n", reply);
    const int step = S.iStep;
    if (step >= FTP_STEP_QUIT) {
        if (code == 220)
            FTP_TRACE("FTP Control End Msg Receive \r\n");
        *result = S.bDone;
        return END;
    }
    char want[4];
    snprintf(want, sizeof want, "%s", FtpUpgradeDialog[step].reply);
    // A server whose data connection already stands says 125 for the 150.
    const bool preliminary = step == 7 && code == 125;
    if (code <= 0 || (code != atoi(want) && !preliminary)) {
        char got[4] = {};
        memcpy(got, reply, strnlen(reply, 3));
        FTP_TRACE("FTP Control Return Value Mismatch %d[%s:%s] \r\n", step, want, got);
        close_file();
        S.bFinished = 1;
        S.bDone = 0;
        send_quit();
        *result = 0;
        return GO_ON;
    }
    if (!perform_step(reply)) {
        *result = 0;
        FTP_TRACE("FTP Receive Fail [Err 1] \r\n");
        close_file();
        S.bFinished = 1;
        S.bDone = 0;
        send_quit();
    }
    return GO_ON;
}

}

u32 ftp_retry_seconds()
{
    static const u32 v = bench_shortened("VMB_FTP_RETRY_S", 0, 60);
    return v;
}

// Skips the reply code and the blanks or hyphens after it, then wants a plain number. "150 1048576
// bytes" gives 1048576; "150 Opening data connection", "150 12abc" and a number above 2147483647
// give 0, which the transfer code treats as size unknown.
i32 ftp_announced_size(const char *reply)
{
    const char *p = reply;
    while (*p && *p != ' ' && *p != '-')
        ++p;
    while (*p == ' ' || *p == '-')
        ++p;
    i64 size = 0;
    const char *digits = p;
    while (isdigit(static_cast<unsigned char>(*p))) {
        size = size * 10 + (*p - '0');
        if (size > 0x7FFFFFFF)
            return 0;
        ++p;
    }
    if (p == digits || (*p && *p != ' ' && *p != '\r' && *p != '\n'))
        return 0;
    return i32(size);
}

// The monotonic clock in ticks of 10 ms, untouched by changes of the date. The u32 wraps after
// about 497 days, so times must be compared by unsigned difference.
void _SetCurrnetTime(u32 *now)
{
    *now = u32(mono_ms() / 10);
}

// Exactly limit ticks is not yet a timeout here, while ms_left is already 0 then.
int _CheckTimeOut(u32 start, u32 limit)
{
    u32 now;
    _SetCurrnetTime(&now);
    return u32(now - start) > limit ? 1 : 0;
}

void _FTPSleep10msBase(u32 n)
{
    usleep(n * 10000);
}

int _FTPGetIPAddress(u32 *address)
{
    *address = own_ip();
    FTP_TRACE("\r\n\rpdwIPAddress : %8x\r\n", unsigned(ntohl(own_ip())));
    return 1;
}

int _FTPGetMACAddress(u8 *mac)
{
    memcpy(mac, own_mac(), 6);
    FTP_TRACE("mac %2x:%2x:%2x:%2x:%2x:%2x\r\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return 1;
}

void _FTPSetServerAddr(const char *address, u16 port)
{
    u32 a = 0;
    server_address(address, &a);
    S.xServer = inet(a, port);
}

int _SendData_NonBlock(int socket, const void *data, u32 length, int *last_result)
{
    const u8 *p = static_cast<const u8 *>(data);
    u32 done = 0;
    u32 start;
    _SetCurrnetTime(&start);
    while (done < length) {
        if (!Is_Connected(socket)) {
            FTP_TRACE("Connection closed [_SendData_NonBlock] \r\n");
            return 0;
        }
        const int r = _HttpSafeSend(socket, p + done, length - done, 0);
        *last_result = r;
        FTP_TRACE("_HttpSafeSend [%d] >> [%d] \r\n", r, int(length - done));
        if (r > 0) {
            done += u32(r);
            // The limit runs from the last progress, so a slow connection may take longer in total
            // but may not stand still for FTP_WAIT.
            _SetCurrnetTime(&start);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return 0;
        if (sock_wait(socket, POLLOUT, ms_left(start, FTP_WAIT)) != 1) {
            FTP_TRACE("FTP timeout 2 \r\n");
            return 0;
        }
    }
    return 1;
}

int _FTPNonBlockConnect(int socket, u32 address, u16 port)
{
    const sockaddr_in to = inet(address, port);
    const int r = sock_connect(socket, to, i64(FTP_WAIT) * 10);
    if (r == 0 && Is_Connected(socket))
        return 1;
    // Kept across the traces, because connect_control chooses by errno whether to try again from
    // another port.
    const int err = errno;
    FTP_TRACE("connected fail [err = %d]\r\n", err);
    print_addr("Connected fail ! [S:%d][%d.%d.%d.%d][%d]\r\n", socket, address, port);
    errno = err;
    return 0;
}

// Needs S.dwOwnIp set before, and sets S.wOwnDataPort for the PORT line. A listener left from
// before is closed first, since both would claim the same port.
int _MakeDataListenSocket()
{
    close_fd(S.iListenSocket);
    S.iListenSocket = tcp_socket();
    S.wOwnDataPort = FTP_DATA_PORT;
    const sockaddr_in local = inet(S.dwOwnIp, S.wOwnDataPort);
    if (S.iListenSocket < 0 || !reuse(S.iListenSocket) ||
        bind(S.iListenSocket, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
        sock_nonblock(S.iListenSocket) != 0 || listen(S.iListenSocket, 1) != 0) {
        mt_printf("ftpcli: data listener on port %d refused (%s)\r\n", S.wOwnDataPort, strerror(errno));
        close_fd(S.iListenSocket);
        FTP_TRACE("Make Linsten Socket Fail! \r\n");
        return 0;
    }
    S.bDataPending = 1;
    FTP_TRACE("Make Linsten Socket Complete! \r\n");
    return 1;
}

// 0 means no usable connection this time, not a failed transfer: the listener stays open and the
// wait goes on. A refused peer does not renew the activity time, so it cannot stretch the wait.
int _FTPCliDataSocketAccept()
{
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const int fd = accept4(S.iListenSocket, reinterpret_cast<sockaddr *>(&from), &fl, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        FTP_TRACE("FTP DataSock Accept Fail \r\n");
        return 0;
    }
    // Only the server may deliver the image.
    if (from.sin_addr.s_addr != S.xServer.sin_addr.s_addr) {
        print_addr("FTP data connection refused [S:%d][%d.%d.%d.%d][%d]\r\n", fd, from.sin_addr.s_addr,
                   ntohs(from.sin_port));
        close(fd);
        return 0;
    }
    if (!rcvbuf(fd)) {
        close(fd);
        return 0;
    }
    S.iDataSocket = fd;
    // Later connections to the port are refused.
    close_fd(S.iListenSocket);
    activity();
    S.bDataPending = 0;
    return 1;
}

// Reads the six numbers in the parentheses of a 227 reply. An ending of 19,137 gives port 19 * 256
// + 137 = 5001. The outputs are written after all six have passed, so a bad reply leaves them
// alone.
int _FTPGetDataServInfo(const char *reply, u32 *address, u16 *port)
{
    const char *p = strchr(reply, '(');
    if (!p || !strchr(p, ')'))
        return 0;
    ++p;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        if (!isdigit(static_cast<unsigned char>(*p)))
            return 0;
        int n = 0, digits = 0;
        while (isdigit(static_cast<unsigned char>(*p))) {
            n = n * 10 + (*p - '0');
            if (++digits > 3 || n > 255)
                return 0;
            ++p;
        }
        v[i] = n;
        if (*p != (i < 5 ? ',' : ')'))
            return 0;
        ++p;
    }
    const u8 b[4] = {u8(v[0]), u8(v[1]), u8(v[2]), u8(v[3])};
    memcpy(address, b, 4);
    *port = u16(v[4] * 256 + v[5]);
    return 1;
}

// Puts the session back to its idle state between attempts. bDone is left alone, because the
// thread reads it after this call to learn the outcome.
void _FTPCliSocketClose()
{
    close_fd(S.iDataSocket);
    close_fd(S.iListenSocket);
    close_fd(S.iCtrlSocket);
    close_file();
    S.iGathered = 0;
    S.iWritten = 0;
    S.iLastRecv = 0;
    S.iSize = 0;
    S.bConnected = 0;
    S.dwActTime = 0;
    S.bDataPending = 0;
    S.bDataEnded = 0;
    S.bFinished = 0;
    S.iStep = -1;
    ftp_reply_reset(&S.xReplies);
}

// One step on the data side, 0 for failure: connect or accept while a connection is pending,
// otherwise one receive. In active mode a peer that was turned away still gives 1.
int _FTPCliDataSocketProcess()
{
    if (S.bDataPending) {
        if (S.bPassive)
            return passive_connect();
        if (ms_left(S.dwActTime, FTP_WAIT) == 0) {
            FTP_TRACE("FTP Timeout [err = %d]\r\n", errno);
            return 0;
        }
        FTP_TRACE("FTP Data Socket Selected \r\n");
        if (_FTPCliDataSocketAccept() && !prepare_file())
            return 0;
        return 1;
    }
    if (S.iDataSocket < 0)
        return 1;
    return receive_data();
}

int _FTPCLI_ProcessCMD()
{
    int result = 1;
    for (;;) {
        char reply[FTP_REPLY_TEXT];
        // Replies already gathered are handled before polling: one receive may bring several, and
        // poll would not report those already read.
        const int code = ftp_reply_next(&S.xReplies, reply, sizeof reply);
        if (code != 0) {
            if (on_reply(reply, code, &result) == END)
                return result;
            continue;
        }
        // A passive connection is made as soon as RETR went: servers send
        // their 150 once the data connection stands.
        if (data_phase() && S.bDataPending && S.bPassive) {
            const int ok = _FTPCliDataSocketProcess();
            if (!ok) {
                fail_transfer("FTP Receive Fail [Err 2] \r\n");
                result = 0;
            }
            continue;
        }
        pollfd p[2] = {{S.iCtrlSocket, POLLIN, 0}, {-1, POLLIN, 0}};
        if (data_phase())
            p[1].fd = S.bDataPending ? S.iListenSocket : S.iDataSocket;
        const i64 left = ms_left(S.dwActTime, FTP_WAIT);
        int r = left > 0 ? poll(p, 2, int(left)) : 0;
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            if (data_phase()) {
                FTP_TRACE(S.bDataPending ? "FTP Timeout [err = %d]\r\n" : "FTP timeout 3 [%d]\r\n", ETIMEDOUT);
                write_gathered("FTP Invalid ROM Image Write Operation3 \r\n", "FTP Write 2 [%d] Addr [0x%X]\r\n");
                // Sends QUIT and renews the activity time, so the loop gets a fresh wait for the
                // server's answer.
                fail_transfer("FTP Receive Fail [Err 2] \r\n");
                result = 0;
                continue;
            }
            FTP_TRACE("FTP timeout 1 \r\n");
            return 0;
        }
        if (p[1].fd >= 0 && p[1].revents) {
            // Data goes before control, so bytes that are ready together with a 226 are taken in
            // before that reply is read.
            const int ok = _FTPCliDataSocketProcess();
            if (!ok)
                result = 0;
            after_data_step(ok);
        }
        if (p[0].revents) {
            u32 room = 0;
            char *at = ftp_reply_room(&S.xReplies, &room);
            const ssize_t n = recv(S.iCtrlSocket, at, room, MSG_DONTWAIT);
            if (n > 0) {
                ftp_reply_received(&S.xReplies, u32(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            FTP_TRACE("Connection Closed by peer! \r\n");
            // All bytes can be in without the file being finished when the 150 with the size came
            // after the data. If the server then closes without a 226, the file is still finished
            // and installed.
            if (S.iStep < FTP_STEP_QUIT && S.iSize > 0 && S.iWritten + S.iGathered == S.iSize) {
                finish_file();
                return S.bDone;
            }
            return S.iStep >= FTP_STEP_QUIT ? S.bDone : 0;
        }
    }
}

void *_FtpClientThread(void *)
{
    setthreadname("_FtpClientThread");
    mt_printf("FTP Clinet Task Start!\r\n");
    // The static structure starts zeroed, and 0 is a valid descriptor. Without the -1 the close
    // below would shut descriptor 0.
    S.iCtrlSocket = S.iDataSocket = S.iListenSocket = S.iFileFd = -1;
    S.bDone = 0;
    _FTPCliSocketClose();
    char mode[16], server[32];
    // Any mode other than PASV means active. UPGR_SERV is read in passive mode alone; otherwise,
    // or when it is empty, KESPIPADDRESS names the server, and after that the built-in one.
    S.bPassive = get("UPGR_MODE", mode, sizeof mode) && strcmp(mode, "PASV") == 0;
    if (!(S.bPassive && get("UPGR_SERV", server, sizeof server))) {
        if (!S.bPassive)
            FTP_TRACE("_RomdDownFromKesp start \r\n");
        if (!get("KESPIPADDRESS", server, sizeof server))
            snprintf(server, sizeof server, "%s", FALLBACK_UPGRADE_SERVER);
    }
    if (!download_claim()) {
        FTP_TRACE("Downloader is Working\r\n");
        delthreadname(0);
        // No reboot: the watchdog the order switched off goes back on.
        watchdog_enable();
        return nullptr;
    }
    // Touched after the claim, since the buffer belongs to whoever holds the flag. S.pGather is a
    // second name for it and is not freed by itself.
    free(g_poDownloadBuffer);
    g_poDownloadBuffer = static_cast<u8 *>(malloc(FTP_BUFFER_SIZE));
    S.pGather = g_poDownloadBuffer;
    g_InvalidNandSize = 0;
    u32 address = 0;
    const bool good_server = server_address(server, &address);
    _FTPSetServerAddr(server, FTP_SERVER_PORT);
    for (int attempt = 1; attempt <= FTP_ATTEMPTS && S.pGather; ++attempt) {
        if (!good_server)
            mt_printf("FTP: server address [%s] refused\r\n", server);
        else if (connect_control()) {
            S.iGathered = S.iWritten = 0;
            S.iSize = 0;
            S.bDone = 0;
            S.iStep = 0;
            idntest = 0;
            activity();
            // The return value is not used; S.bDone carries the outcome past the close below.
            _FTPCLI_ProcessCMD();
        }
        _FTPCliSocketClose();
        if (S.bDone) {
            FTP_TRACE("FTP Upgrade Complete and Reset \r\n");
            // The buffer is freed before the flag goes down, because a new download could
            // otherwise set its own in between.
            free(g_poDownloadBuffer);
            g_poDownloadBuffer = nullptr;
            __atomic_store_n(&g_bDownloading, u8(0), __ATOMIC_RELEASE);
    main_loop_ring();
            watchdog_enable();
            reset_gw("FTP Upgrade Complete and Reset");
        }
        if (g_InvalidNandSize)
            break;
        mt_printf("FTP: attempt %d of %d failed\r\n", attempt, FTP_ATTEMPTS);
        if (attempt < FTP_ATTEMPTS)
            Secsleep(ftp_retry_seconds());
    }
    free(g_poDownloadBuffer);
    g_poDownloadBuffer = nullptr;
    S.pGather = nullptr;
    __atomic_store_n(&g_bDownloading, u8(0), __ATOMIC_RELEASE);
    main_loop_ring();
    watchdog_enable();
    // A failed upgrade also ends in a restart, with the upgrade keys left as they are, because
    // finish_file clears them on success alone.
    reset_gw("reboot when upgrade fails");
}

int FTPClientStart()
{
    if (vm_ThreadStart(&taskFTPClient, "_FtpClientThread", _FtpClientThread, nullptr, 524288, true) != 0)
        return 0;
    mt_printf("FTP Client Create!\r\n");
    return 1;
}
