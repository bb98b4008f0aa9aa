// The web server's thread: the slots, accepting, reading requests and
// closing. One select loop serves every connection; nothing here blocks on
// one peer.
#include "web/http/http.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "board/paths.h"
#include "runtime/trace.h"
#include "runtime/config.h"
#include "runtime/print.h"
#include "runtime/sockcheck.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "web/engine.h"
#include "web/web.h"

HttpSubstCb g_pfnSubst = DefaultWebSubstCallback;
HttpPostCb g_pfnPost = DefaultWebPostCallback;
HttpFileUploadCb g_pfnFileUpload = DefaultWebFileUploadCallback;
static u32 g_bWebserverRunning;
static u32 g_bKillWebserver;
static pthread_t g_tidHttpThread;
static u32 g_nSocketRcvBuf;
const char g_chDefaultPage[] = "index.htm";
const char g_chPasswordPage[] = "password.htm";

namespace {

constexpr u32 HTTP_PORT = 80;
constexpr size_t HTTP_STACK = 128 * 1024;
constexpr int HTTP_DRAIN_READS = 2000;

HttpSocket s_slots[HTTP_MAX_SOCKETS];
int s_wake[2] = {-1, -1};      // shutdown wakes the select

u32 bench_seconds(const char *name, u32 board_value)
{
    if (board_root().empty())
        return board_value;
    const char *env = getenv(name);
    if (!env || !*env)
        return board_value;
    char *end = nullptr;
    const unsigned long v = strtoul(env, &end, 10);
    if (*end || v < 1 || v > board_value)
        return board_value;
    return u32(v);
}

void clear_slot(HttpSocket *s)
{
    memset(s, 0, sizeof *s);
    s->iSocket = -1;
    s->iFileHandle = -1;
    s->iDrainLeft = -1;
}

u64 now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return u64(ts.tv_sec) * 1000 + u64(ts.tv_nsec) / 1000000;
}

// Reads and drops what the peer still sends after its answer was decided.
void drain_read(HttpSocket *s)
{
    char junk[8192];
    const ssize_t n = recv(s->iSocket, junk, sizeof junk, 0);
    if (n > 0) {
        s->dwDeadline = http_now() + http_slot_seconds();
        if (--s->iDrainLeft <= 0) {
            http_trace("dummy data count execss\r\n");
            s->iDrainLeft = -1;
            if (s->bLinger)
                _HttpCloseSocket(s);
        }
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    s->iDrainLeft = -1;
    s->bPeerEof = 1;
    if (s->bLinger)
        _HttpCloseSocket(s);
}

// A slot that waits for its request (nothing decided yet, no upload): once
// its peer has had a short grace to send, it yields to a new connection
// when every slot is taken, the one without a byte read and accepted first
// before the others, so that idle or slow peers cannot keep the operator
// out. 0 when it may yield now, else when it may; -1 never.
i64 yields_at(const HttpSocket &s, u64 now)
{
    if (s.hssState != HTTPSOCKETSTATE_RECEIVING || s.pxMultipartInfo || s.bDownloading || s.iDrainLeft > 0)
        return -1;
    const u64 at = s.qwAcceptMs + HTTP_YIELD_GRACE_MS;
    return at <= now ? 0 : i64(at);
}

HttpSocket *slot_for_new_peer(u64 now)
{
    HttpSocket *pick = nullptr;
    for (int i = 1; i < HTTP_MAX_SOCKETS; ++i) {
        HttpSocket &s = s_slots[i];
        if (s.hssState == HTTPSOCKETSTATE_NOTINUSE)
            return &s;
        if (yields_at(s, now) != 0)
            continue;
        const bool silent = s.iDataLength == 0;
        const bool pick_silent = pick && pick->iDataLength == 0;
        const bool older = pick && s.qwAcceptMs < pick->qwAcceptMs;
        if (!pick || (silent && !pick_silent) || (silent == pick_silent && older))
            pick = &s;
    }
    if (pick) {
        http_trace("Http socket %d yields to a new connection\r\n", pick->iSocket);
        _HttpCloseSocket(pick);
    }
    return pick;
}

bool header_complete(const HttpSocket *s)
{
    return s->pucData && strstr(reinterpret_cast<const char *>(s->pucData), "\r\n\r\n");
}

// A request read so far, examined after each read (or at the peer's end).
void examine_request(HttpSocket *s)
{
    char *text = reinterpret_cast<char *>(s->pucData);
    const char *tok = nullptr;
    const int tl = _HttpGetToken(text, 1, &tok);
    if (tl < 0) {
        // The request line has not ended yet: wait, unless it never will.
        if (strstr(text, "\r\n") || s->bPeerEof) {
            http_trace("Error! Http unable to decode request\r\n");
            _HttpCloseSocket(s);
        }
        return;
    }
    http_trace("Http read %ld TokLen %d\r\n", long(s->iDataLength), tl);
    if (!s->bHeaderDone) {
        if (!header_complete(s) && !s->bPeerEof)
            return;
        s->bHeaderDone = 1;
        http_scan_header(s, text);
    }
    if (tl == 3 && strncasecmp(tok, "GET", 3) == 0) {
        const char *name = nullptr;
        int nl = _HttpGetToken(text, 2, &name);
        if (nl < 0) {
            http_trace("Error! Http get without a filename\r\n");
            _HttpCloseSocket(s);
            return;
        }
        if (*name == '/') {
            ++name;
            --nl;
        }
        char file[HTTP_MAX_NAME + 1];
        if (nl > HTTP_MAX_NAME) {
            _HttpCloseSocket(s);
            return;
        }
        memcpy(file, name, size_t(nl));
        file[nl] = 0;
        if (nl == 0)
            snprintf(file, sizeof file, "%s", g_chDefaultPage);
        if (!http_request_name_ok(file)) {
            _HttpCloseSocket(s);
            return;
        }
        http_trace("Http GET for file %s on socket %d\r\n", file, s->iSocket);
        _HttpStartSendFile(s, file);
        return;
    }
    if (tl == 4 && strncasecmp(tok, "POST", 4) == 0) {
        _HttpProcessPost(s);
        if (s->hssState == HTTPSOCKETSTATE_RECEIVING && !s->pxMultipartInfo && s->bPeerEof)
            _HttpCloseSocket(s);
        return;
    }
    http_trace("Error! Http unknown request %.*s\r\n", tl, tok);
    _HttpCloseSocket(s);
}

// The buffer grows by a read's room only when the bytes held need it, so
// the limit is the request's size (at most nine full reads, 1,800 bytes),
// however small the pieces in which it comes.
void read_request(HttpSocket *s)
{
    if (s->iDataLength + HTTP_READ_CHUNK + 1 > s->iBufferSize) {
        if (s->iBufferSize + HTTP_READ_CHUNK > HTTP_MAX_REQUEST) {
            // Refused with a status, never left without an answer.
            http_trace("Error! Http max buffer size reached\r\n");
            const bool line_ended = s->pucData && strstr(reinterpret_cast<const char *>(s->pucData), "\r\n");
            http_send_status(s, line_ended ? "431 Request Header Fields Too Large" : "400 Bad Request");
            return;
        }
        u8 *grown = static_cast<u8 *>(realloc(s->pucData, size_t(s->iBufferSize + HTTP_READ_CHUNK + 1)));
        if (!grown) {
            _HttpCloseSocket(s);
            return;
        }
        s->pucData = grown;
        s->iBufferSize += HTTP_READ_CHUNK + 1;
    }
    const ssize_t n = recv(s->iSocket, s->pucData + s->iDataLength, HTTP_READ_CHUNK, 0);
    if (n < 0) {
        if (errno == ESHUTDOWN || errno == ECONNRESET) {
            http_trace("Socket closed by peer\r\n");
            _HttpCloseSocket(s);
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            http_trace("Socket %d error %d\r\n", s->iSocket, errno);
        }
        return;
    }
    if (n == 0)
        s->bPeerEof = 1;
    s->iDataLength += int(n);
    s->pucData[s->iDataLength] = 0;
    if (s->iDataLength == 0) {
        _HttpCloseSocket(s);
        return;
    }
    examine_request(s);
}

// The listening socket, non-blocking; -1 when its port cannot be bound.
int open_listener()
{
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ls < 0) {
        mt_printf("http: assertion iListenSocket>=0 failed\r\n");
        abort();
    }
    int one = 1;
    if (setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0) {
        mt_printf("http: assertion iRc>=0 failed\r\n");
        abort();
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(HTTP_PORT);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0) {
        mt_printf("http: assertion iRc >= 0 failed (bind port %u: %s)\r\n", HTTP_PORT, strerror(errno));
        close(ls);
        return -1;
    }
    const int fl = fcntl(ls, F_GETFL);
    if (fl < 0 || fcntl(ls, F_SETFL, fl | O_NONBLOCK) < 0) {
        mt_printf("http: assertion iSockFlags >= 0 failed\r\n");
        abort();
    }
    return ls;
}

// What one pass of the server waits for.
struct ServerPass {
    fd_set rd, wr;
    int maxfd;
    bool free_slot = false;
    bool busy = false;
    u32 next_deadline = UINT32_MAX;
    u64 next_yield = UINT64_MAX;   // when a waiting slot may yield
};

void gather_pass(ServerPass &p, int ls)
{
    FD_ZERO(&p.rd);
    FD_ZERO(&p.wr);
    p.maxfd = s_wake[0];
    FD_SET(s_wake[0], &p.rd);
    const u64 pass_ms = now_ms();
    for (int i = 1; i < HTTP_MAX_SOCKETS; ++i) {
        HttpSocket &s = s_slots[i];
        if (s.hssState == HTTPSOCKETSTATE_NOTINUSE) {
            p.free_slot = true;
            continue;
        }
        const i64 y = yields_at(s, pass_ms);
        if (y == 0)
            p.free_slot = true;
        else if (y > 0 && u64(y) < p.next_yield)
            p.next_yield = u64(y);
        p.busy = true;
        if (s.dwDeadline < p.next_deadline)
            p.next_deadline = s.dwDeadline;
        const bool reading = s.hssState == HTTPSOCKETSTATE_RECEIVING || s.iDrainLeft > 0;
        const bool writing = s.hssState == HTTPSOCKETSTATE_SENDING && !s.bLinger;
        if (reading)
            FD_SET(s.iSocket, &p.rd);
        if (writing)
            FD_SET(s.iSocket, &p.wr);
        if (reading || writing)
            p.maxfd = s.iSocket > p.maxfd ? s.iSocket : p.maxfd;
    }
    // A connection beyond the working slots waits in the backlog; a
    // slot that only waits for its request is given up for it.
    if (p.free_slot) {
        FD_SET(ls, &p.rd);
        p.maxfd = ls > p.maxfd ? ls : p.maxfd;
    }
}

// Idle, the thread sleeps until a peer comes; with connections, until the
// earliest slot deadline has passed, or until a waiting slot may yield
// while none is free.
timeval *pass_wait(const ServerPass &p, timeval *tv)
{
    if (!p.busy)
        return nullptr;
    u64 due = (u64(p.next_deadline) + 1) * 1000;
    if (!p.free_slot && p.next_yield < due)
        due = p.next_yield;
    const u64 now = now_ms();
    const u64 wait = due > now ? due - now : 0;
    tv->tv_sec = time_t(wait / 1000);
    tv->tv_usec = suseconds_t((wait % 1000) * 1000);
    return tv;
}

// What the pass found ready (n descriptors), then the slots past their deadline.
void serve_pass(ServerPass &p, int n, int ls)
{
    if (n > 0 && FD_ISSET(s_wake[0], &p.rd)) {
        char c;
        while (read(s_wake[0], &c, 1) > 0) {
        }
    }
    const u32 now = http_now();
    // The slots first: a request that has come is read before a slot
    // that waits for its request is given up for a new peer.
    for (int i = 1; i < HTTP_MAX_SOCKETS && n > 0; ++i) {
        HttpSocket &s = s_slots[i];
        if (s.hssState == HTTPSOCKETSTATE_NOTINUSE)
            continue;
        const bool r = FD_ISSET(s.iSocket, &p.rd);
        const bool w = FD_ISSET(s.iSocket, &p.wr);
        if (r || w)
            _HttpProcessSocket(&s, r, w);
    }
    if (n > 0 && p.free_slot && FD_ISSET(ls, &p.rd)) {
        if (HttpSocket *slot = slot_for_new_peer(now_ms()))
            _HttpAcceptSocket(&s_slots[0], slot);
    }
    for (int i = 1; i < HTTP_MAX_SOCKETS; ++i) {
        HttpSocket &s = s_slots[i];
        if (s.hssState != HTTPSOCKETSTATE_NOTINUSE && s.dwDeadline < now) {
            http_trace("Http socket timeout expired\r\n");
            _HttpCloseSocket(&s);
        }
    }
    http_auth_expire(now);
}

void *_HttpThread(void *)
{
    setthreadname("_HttpThread");
    http_trace("Http server thread started\r\n");
    for (auto &s : s_slots)
        clear_slot(&s);

    const int ls = open_listener();
    if (ls < 0) {
        g_bWebserverRunning = 0;
        delthreadname(0);
        return nullptr;
    }
    // Room for a burst of peers while the thread is busy: a peer the
    // kernel turns away tries again only a second later.
    listen(ls, HTTP_BACKLOG);
    s_slots[0].iSocket = ls;
    s_slots[0].hssState = HTTPSOCKETSTATE_LISTENING;
    http_trace("Http listen socket %d opened\r\n", ls);

    while (!g_bKillWebserver) {
        ServerPass p;
        gather_pass(p, ls);
        timeval tv{};
        const int n = select(p.maxfd + 1, &p.rd, &p.wr, nullptr, pass_wait(p, &tv));
        if (n < 0 && errno != EINTR)
            break;
        serve_pass(p, n, ls);
    }

    for (auto &s : s_slots)
        if (s.hssState != HTTPSOCKETSTATE_NOTINUSE)
            _HttpCloseSocket(&s);
    g_bKillWebserver = 0;
    g_bWebserverRunning = 0;
    delthreadname(0);
    return nullptr;
}

}

u32 http_now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return u32(ts.tv_sec);
}

u32 http_slot_seconds()
{
    static const u32 v = bench_seconds("VMB_HTTP_DEADLINE_S", 5);
    return v;
}

u32 http_auth_seconds()
{
    static const u32 v = bench_seconds("VMB_HTTP_AUTH_S", 300);
    return v;
}

void http_trace(const char *format, ...)
{
    if (!trace_switch(TR_WEB))
        return;
    char text[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    mt_printf("%s", text);
}

int _HttpGetToken(const char *text, int n, const char **start)
{
    int index = 0;
    const char *p = text;
    while (*p) {
        while (*p == ' ' || *p == '?' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            return -1;
        const char *b = p;
        while (*p && *p != ' ' && *p != '?' && *p != '\r' && *p != '\n')
            ++p;
        if (!*p)
            return -1;      // not ended by a separator yet
        if (++index == n) {
            *start = b;
            return int(p - b);
        }
    }
    return -1;
}

void _HttpAcceptSocket(HttpSocket *listener, HttpSocket *slot)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(listener->iSocket, reinterpret_cast<sockaddr *>(&peer), &len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (g_nSocketRcvBuf) {
        int v = int(g_nSocketRcvBuf);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, sizeof v);
    }
    clear_slot(slot);
    slot->iSocket = fd;
    slot->qwAcceptMs = now_ms();
    slot->hssState = HTTPSOCKETSTATE_RECEIVING;
    slot->dwDeadline = http_now() + http_slot_seconds();
    slot->dwPeerAddr = peer.sin_family == AF_INET ? ntohl(peer.sin_addr.s_addr) : 0;
}

void _HttpProcessSocket(HttpSocket *s, bool readable, bool writable)
{
    if (writable && s->hssState == HTTPSOCKETSTATE_SENDING && !s->bLinger) {
        if (s->bRawDataSend)
            _HttpSendRawDataChunk(s);
        else
            _HttpSendFileChunk(s);
    }
    if (!readable || s->hssState == HTTPSOCKETSTATE_NOTINUSE)
        return;
    if (s->iDrainLeft > 0) {
        drain_read(s);
        return;
    }
    if (s->hssState != HTTPSOCKETSTATE_RECEIVING)
        return;
    if (s->pxMultipartInfo)
        _HttpProcessMultipartPost(s);
    else
        read_request(s);
}

void _HttpReceiveDummydata(HttpSocket *s)
{
    if (!s->bPeerEof)
        s->iDrainLeft = HTTP_DRAIN_READS;
}

void http_drain(HttpSocket *s)
{
    _HttpReceiveDummydata(s);
}

// The answer has gone out: close, or first read what the peer still sends
// so that the close does not reset the answer away.
void http_answer_done(HttpSocket *s)
{
    if (s->iDrainLeft > 0 && !s->bPeerEof) {
        shutdown(s->iSocket, SHUT_WR);
        s->bLinger = 1;
        s->dwDeadline = http_now() + http_slot_seconds();
        return;
    }
    _HttpCloseSocket(s);
}

void _HttpCloseSocket(HttpSocket *s)
{
    if (s->hssState == HTTPSOCKETSTATE_NOTINUSE) {
        http_trace("Warning : closing a http socket (phsSkt=%lx) that is already closed ! \r\n",
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s)));
        return;
    }
    if (s->iFileHandle >= 0)
        close(s->iFileHandle);
    if (strlen(s->acTempFileName) > 3) {
        const std::string p = board_path(s->acTempFileName);
        if (access(p.c_str(), F_OK) == 0) {
            http_trace("remove file -> %s\r\r\n", s->acTempFileName);
            remove(p.c_str());
        }
    }
    if (s->iSocket >= 0) {
        const int fl = fcntl(s->iSocket, F_GETFL);
        if (fl >= 0)
            fcntl(s->iSocket, F_SETFL, fl & ~O_NONBLOCK);
        shutdown(s->iSocket, SHUT_RDWR);
        close(s->iSocket);
        http_trace("Http socket %d closed (phsSkt=%lx)\r\n", s->iSocket,
                   static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s)));
    }
    free(s->pucData);
    if (HttpMultipartInfo *m = s->pxMultipartInfo) {
        http_free_post_vars(&m->xPostVars);
        free(m->pcUploadFileName);
        free(m);
    }
    if (s->bDownloading) {
        // An interrupted upload stops the download it started.
        download_abort(s);
        g_bDownloading = 0;
        main_loop_ring();
    }
    clear_slot(s);
}

u32 HttpWebserverStart()
{
    if (g_bWebserverRunning) {
        http_trace("Error: Webserver thread already running\r\n");
        return g_bWebserverRunning;
    }
    g_bKillWebserver = 0;
    if (!g_pfnSubst || !g_pfnPost || !g_pfnFileUpload) {
        mt_printf("http: assertion g_pfnSubst!=((void *)0) failed\r\n");
        abort();
    }
    sockcheck_trace_by(TR_WEB);
    _UpgradeInit();
    char pw[200] = {};
    if (ConfigGetParam("$PWVAL", pw, sizeof pw) == CONFIG_OK)
        g_bAuthenticationOn = pw[0] ? 1 : 0;
    if (s_wake[0] < 0 && pipe2(s_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        mt_printf("Http server: no wake pipe (%s)\r\n", strerror(errno));
        return 0;
    }
    g_bWebserverRunning = 1;
    if (vm_ThreadStart(&g_tidHttpThread, "_HttpThread", _HttpThread, nullptr, HTTP_STACK, false) != 0)
        g_bWebserverRunning = 0;
    return g_bWebserverRunning;
}

int HttpWebserverShutdown()
{
    if (!g_bWebserverRunning)
        return 0;
    http_trace("Shutting down web server thread\r\n");
    g_bKillWebserver = 1;
    const char c = 1;
    if (write(s_wake[1], &c, 1) < 0) {
        // The pipe is full: the thread is awake already.
    }
    pthread_join(g_tidHttpThread, nullptr);
    http_trace("Webserver shutdown complete\r\n");
    return 0;
}

u32 HttpSetRcvBufSize(u32 size)
{
    g_nSocketRcvBuf = size & 0xFFFF;
    return g_nSocketRcvBuf;
}

HttpSubstCb HttpSubstRegister(HttpSubstCb fn)
{
    if (!fn) {
        mt_printf("http: assertion pfnSubstCb!=((void *)0) failed\r\n");
        abort();
    }
    HttpSubstCb old = g_pfnSubst;
    g_pfnSubst = fn;
    return old;
}

HttpPostCb HttpPostRegister(HttpPostCb fn)
{
    if (!fn) {
        mt_printf("http: assertion pfnPostCb!=((void *)0) failed\r\n");
        abort();
    }
    HttpPostCb old = g_pfnPost;
    g_pfnPost = fn;
    return old;
}

HttpFileUploadCb HttpFileUploadRegister(HttpFileUploadCb fn)
{
    if (!fn) {
        mt_printf("http: assertion pfnUploadCb!=((void *)0) failed\r\n");
        abort();
    }
    HttpFileUploadCb old = g_pfnFileUpload;
    g_pfnFileUpload = fn;
    return old;
}
