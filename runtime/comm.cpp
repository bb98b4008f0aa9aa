#include "runtime/comm.h"

#include "board/serial.h"
#include "runtime/rawframe.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

namespace {

enum : u8 {
    SERIAL_HELD = 0x01,   // a peeked character waits to be taken
    SERIAL_OFF = 0x02,    // switched off for the PSU monitor
    SERIAL_EOF = 0x04,    // the device reported its end: nothing more to wait for
};

// The mutex must be recursive: serial_take holds it while calling tty_kbhit and tty_readch, which
// lock it again.
struct comm_serial_line {
    i32 fd = -1;
    pthread_mutex_t mutex;
    u8 flags = 0;
    u8 held = 0;
    bool stalled = false;   // last write gave up on a full device
};

pthread_mutex_t g_serialInit = PTHREAD_MUTEX_INITIALIZER;
// Guarded by g_serialInit, so a second COMM_Initialize does not initialise mutexes that may be in
// use.
bool g_serialMutexMade = false;

} // namespace

static comm_serial_line devSDC_0;
static comm_serial_line devSDC_1;
static comm_line_ops *g_pLineFunc[COMM_USER_LINES];
vm_wake g_LineWake;
// -1 means that the line has no descriptor to wait on; COMM_Rx_Wait_Fd then answers
// COMM_RX_UNKNOWN for an open line.
static int g_lineRxFd[COMM_USER_LINES] = {-1, -1, -1, -1, -1};

static sem_t smComm;
static u32 g_seedMsgId = 1;
static u32 g_seedMsgType = 1;
static pthread_mutex_t mtxSeed = PTHREAD_MUTEX_INITIALIZER;

// How long one string write may wait for a full serial device to take bytes;
// a device that stays full is then written without waiting until it moves.
static constexpr int kSerialWaitMs = 50;

static void make_recursive(pthread_mutex_t *m)
{
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
}

// Null means that the line is not serial, and callers go on to the user table.
static comm_serial_line *serial_of(u32 line)
{
    if (line == 0)
        return &devSDC_0;
    if (line == 1)
        return &devSDC_1;
    return nullptr;
}

// ---- user-line table ------------------------------------------------------

static bool comm_make_user_id(u32 line, u32 *index)
{
    // On false, index is left unset and must not be used.
    if (line < COMM_LINE_USER_FIRST || line > COMM_LINE_USER_LAST)
        return false;
    *index = line - COMM_LINE_USER_FIRST;
    return true;
}

static comm_line_ops *user_ops(u32 line)
{
    u32 i;
    if (!comm_make_user_id(line, &i))
        return nullptr;
    return g_pLineFunc[i];
}

static void comm_MutexInit() { sem_init(&smComm, 0, 1); }
static void comm_MutexLock()
{
    // A signal can end sem_wait before the semaphore is taken, so that case waits again.
    while (sem_wait(&smComm) != 0 && errno == EINTR) {
    }
}
static void comm_MutexUnlock() { sem_post(&smComm); }
static void *comm_malloc(size_t n) { return std::malloc(n); }
static void comm_free(void *p) { std::free(p); }

// ---- serial line ----------------------------------------------------------

// Peek: holds one character when the device has one. poll() first, so the
// descriptor never waits, whether or not it was opened non-blocking.
static int tty_kbhit(comm_serial_line *s)
{
    if (s->flags & SERIAL_HELD)
        return 1;
    if (s->fd < 0)
        return 0;
    pthread_mutex_lock(&s->mutex);
    // Looked at again under the lock: another thread may have filled held meanwhile, and a second
    // read would overwrite its character.
    if (!(s->flags & SERIAL_HELD)) {
        pollfd p{s->fd, POLLIN, 0};
        if (poll(&p, 1, 0) == 1) {
            u8 c;
            // A hung-up device that still has input reports POLLIN too, so its remaining bytes are
            // read before the end is marked.
            ssize_t r = (p.revents & POLLIN) ? read(s->fd, &c, 1) : -1;
            if (r == 1) {
                s->held = c;
                s->flags |= SERIAL_HELD;
            } else if (r == 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ||
                       (r < 0 && errno != EAGAIN && errno != EINTR)) {
                // End of file or a hung-up device: waiting on it would spin.
                s->flags |= SERIAL_EOF;
            }
        }
    }
    int r = (s->flags & SERIAL_HELD) ? 1 : 0;
    pthread_mutex_unlock(&s->mutex);
    return r;
}

// Take: only called after a peek answered 1.
static u8 tty_readch(comm_serial_line *s)
{
    pthread_mutex_lock(&s->mutex);
    u8 c = s->held;
    s->flags &= ~SERIAL_HELD;
    pthread_mutex_unlock(&s->mutex);
    return c;
}

static int serial_take(comm_serial_line *s, u8 *out)
{
    // One lock over peek and take keeps another reader from taking the character in between; -1
    // means there was none.
    pthread_mutex_lock(&s->mutex);
    int r = -1;
    if (tty_kbhit(s) == 1) {
        *out = tty_readch(s);
        r = 1;
    }
    pthread_mutex_unlock(&s->mutex);
    return r;
}

static void tty_write(comm_serial_line *s, const u8 *data, u32 length)
{
    if (s->fd < 0)
        return;
    // Counts 10 for each poll and is not reset by progress, so one call polls at most five times
    // for the limit of 50.
    int waited = 0;
    while (length > 0) {
        ssize_t w = write(s->fd, data, length);
        if (w > 0) {
            data += w;
            length -= static_cast<u32>(w);
            // Any accepted byte ends the stalled state, so the device may be waited for again.
            s->stalled = false;
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN && !s->stalled && waited < kSerialWaitMs) {
            pollfd p{s->fd, POLLOUT, 0};
            poll(&p, 1, 10);
            waited += 10;
            continue;
        }
        // The rest of the text is dropped. While stalled is set, later calls try the write once
        // and give up at once if the device is still full.
        if (w < 0 && errno == EAGAIN)
            s->stalled = true;
        break;
    }
}

static void tty_writech(comm_serial_line *s, u8 c) { tty_write(s, &c, 1); }

int comm_serial_fd() { return devSDC_0.fd; }

int COMM_Initialize(u32, u32, u32)
{
    pthread_mutex_lock(&g_serialInit);
    if (!g_serialMutexMade) {
        make_recursive(&devSDC_0.mutex);
        make_recursive(&devSDC_1.mutex);
        g_serialMutexMade = true;
    }
    pthread_mutex_unlock(&g_serialInit);

    comm_serial_line *s = &devSDC_0;
    // Descriptor 0 is the standard input fallback set below and must stay open, hence the test for
    // above 0.
    if (s->fd > 0)
        close(s->fd);
    int fd = board_serial_open();
    s->fd = fd >= 0 ? fd : 0;   // no console device: standard input
    s->flags = 0;
    s->stalled = false;

    devSDC_1.fd = -1;
    devSDC_1.flags = 0;

    for (auto &p : g_pLineFunc)
        p = nullptr;
    // Starts at 1, so the semaphore works as a lock.
    comm_MutexInit();
    return 0;
}

int COMM_Get_Char(u32 line, u8 *out)
{
    if (comm_serial_line *s = serial_of(line)) {
        // A switched-off line looks empty here, while the PSU calls below use the device directly
        // and skip this test.
        if (s->flags & SERIAL_OFF)
            return -1;
        return serial_take(s, out);
    }
    comm_line_ops *ops = user_ops(line);
    if (!ops || !ops->rx_char)
        return -1;
    return ops->rx_char(out, ops->priv);
}

int COMM_Put_Char(u32 line, u32 character)
{
    if (comm_serial_line *s = serial_of(line)) {
        // Output to a switched-off line is discarded, yet the answer is still 0.
        if (!(s->flags & SERIAL_OFF))
            tty_writech(s, static_cast<u8>(character));
        return 0;
    }
    comm_line_ops *ops = user_ops(line);
    if (!ops || !ops->tx_char)
        return COMM_ERR_NO_LINE;
    return ops->tx_char(character, ops->priv);
}

int COMM_Get_String(u32 line, u8 *buffer, u32 size)
{
    if (comm_serial_line *s = serial_of(line)) {
        if (s->flags & SERIAL_OFF)
            return 0;
        u32 n = 0;
        // Takes only what is already there, without waiting. No NUL is added, and n below size
        // just means the input ran out.
        while (n < size && serial_take(s, &buffer[n]) == 1)
            n++;
        return static_cast<int>(n);
    }
    comm_line_ops *ops = user_ops(line);
    if (!ops || !ops->rx_packet)
        return 0;
    return ops->rx_packet(buffer, size, ops->priv);
}

int COMM_Put_String(u32 line, const u8 *data, u32 length)
{
    if (comm_serial_line *s = serial_of(line)) {
        if (!(s->flags & SERIAL_OFF))
            tty_write(s, data, length);
        // The length asked for, not what the device accepted: the answer is the same when the line
        // is off or the device is full.
        return static_cast<int>(length);
    }
    comm_line_ops *ops = user_ops(line);
    if (!ops || !ops->tx_packet)
        return 0;
    return ops->tx_packet(data, length, ops->priv);
}

int COMM_Recv_Bytes(u32 line)
{
    if (comm_serial_line *s = serial_of(line)) {
        if (s->flags & SERIAL_OFF)
            return 0;
        // Tells whether input waits, not how much: 1 for at least one character, -1 for none. The
        // peeked character stays held for the next COMM_Get_Char.
        return tty_kbhit(s) == 1 ? 1 : -1;
    }
    comm_line_ops *ops = user_ops(line);
    if (!ops || !ops->check_rx)
        return -1;
    return ops->check_rx(ops->priv);
}

void COMM_Uart_OnOff(i32 line, u32 on)
{
    if (line != 0 && line != 1)
        return;
    // Only the SERIAL_OFF bit changes, so a character already held survives switching off and on.
    comm_serial_line *s = serial_of(static_cast<u32>(line));
    if (on) {
        s->flags &= ~SERIAL_OFF;
        g_LineWake.ring();   // its input is waited on again
    } else {
        s->flags |= SERIAL_OFF;
    }
}

int COMM_Rx_Wait_Fd(u32 line)
{
    if (comm_serial_line *s = serial_of(line)) {
        if (s->flags & SERIAL_OFF)
            return COMM_RX_NONE;   // the PSU monitor reads it meanwhile
        // Must come before the descriptor is offered: a held character has already left the
        // device, so a poll could sleep although input waits. It also comes before the end test,
        // so the last character is still delivered.
        if (s->flags & SERIAL_HELD)
            return COMM_RX_READY;
        if (s->fd < 0 || (s->flags & SERIAL_EOF))
            return COMM_RX_NONE;
        return s->fd;
    }
    u32 i;
    // A closed line has nothing to wait for, unlike an open one without a descriptor, whose input
    // has to be found another way.
    if (!comm_make_user_id(line, &i) || !g_pLineFunc[i])
        return COMM_RX_NONE;
    return g_lineRxFd[i] >= 0 ? g_lineRxFd[i] : COMM_RX_UNKNOWN;
}

void COMM_Set_Rx_Fd(u32 line, int fd)
{
    u32 i;
    // Call this after COMM_Open_Line_IF, which sets the entry back to -1.
    if (comm_make_user_id(line, &i))
        g_lineRxFd[i] = fd;
}

// Works even while SERIAL_OFF is set, which is when the ordinary calls leave the line alone.
int COMM_Get_PsuChar(u8 *out) { return serial_take(&devSDC_0, out); }

// The wait ends early, without a byte, when wake_fd becomes readable.
int COMM_Wait_PsuChar(u8 *out, i32 wait_ms, int wake_fd)
{
    // Tried first because poll cannot see a character that is already held.
    if (serial_take(&devSDC_0, out) == 1)
        return 1;
    pollfd p[2];
    nfds_t n = 0;
    const bool line = devSDC_0.fd >= 0 && !(devSDC_0.flags & SERIAL_EOF);
    // The serial device takes slot 0 whenever it is waited on; the test of p[0] after the poll
    // relies on this.
    if (line)
        p[n++] = pollfd{devSDC_0.fd, POLLIN, 0};
    if (wake_fd >= 0)
        p[n++] = pollfd{wake_fd, POLLIN, 0};
    int r;
    // A signal restarts the wait with the full wait_ms. With no descriptor at all, poll serves as
    // a plain sleep.
    do
        r = poll(n ? p : nullptr, n, wait_ms);
    while (r < 0 && errno == EINTR);
    // Covers the timeout, a failed poll and a wake through wake_fd alone.
    if (r <= 0 || !line || !p[0].revents)
        return -1;
    // A hang-up also arrives here: the take then finds no byte and marks the end, so the next wait
    // leaves the device out.
    return serial_take(&devSDC_0, out);
}

int COMM_Put_PsuChar(u32 character)
{
    tty_writech(&devSDC_0, static_cast<u8>(character));
    return 0;
}

// The private data is copied, and the callbacks get the copy, so the caller keeps its own. The
// returned block belongs to the table entry and is invalid once COMM_Close_Line_IF has freed it.
comm_line_ops *COMM_Open_Line_IF(u32 line, comm_rx_char_fn rx_char, comm_tx_char_fn tx_char,
                                 comm_rx_packet_fn rx_packet, comm_tx_packet_fn tx_packet,
                                 comm_check_rx_fn check_rx, comm_close_fn close_fn,
                                 const u8 *priv, i32 priv_length)
{
    u32 index;
    if (!comm_make_user_id(line, &index))
        return nullptr;
    auto *ops = static_cast<comm_line_ops *>(comm_malloc(sizeof(comm_line_ops)));
    if (!ops)
        return nullptr;
    // At least one byte, because malloc(0) may return null, which would be taken for a failure
    // below.
    size_t n = priv_length > 0 ? static_cast<size_t>(priv_length) : 1;
    void *area = comm_malloc(n);
    if (!area) {
        comm_free(ops);
        return nullptr;
    }
    if (priv && priv_length > 0)
        std::memcpy(area, priv, static_cast<size_t>(priv_length));
    ops->rx_char = rx_char;
    ops->tx_char = tx_char;
    ops->rx_packet = rx_packet;
    ops->tx_packet = tx_packet;
    ops->check_rx = check_rx;
    ops->close = close_fn;
    ops->priv = area;
    // Clears the descriptor a former user of this line may have left.
    g_lineRxFd[index] = -1;
    g_pLineFunc[index] = ops;
    return ops;
}

void COMM_Close_Line_IF(u32 line)
{
    u32 index;
    if (!comm_make_user_id(line, &index))
        return;
    comm_line_ops *ops = g_pLineFunc[index];
    // The entry goes before the close callback runs, so a COMM call on this line from inside the
    // callback finds no line.
    g_pLineFunc[index] = nullptr;
    g_lineRxFd[index] = -1;
    if (!ops)
        return;
    // The callback still needs its private data, so it runs before the two frees.
    if (ops->close)
        ops->close(ops->priv);
    comm_free(ops->priv);
    comm_free(ops);
}

int COMM_Reset_Line_IF(u32 line)
{
    u32 index;
    if (!comm_make_user_id(line, &index))
        return 0;
    // Only detaches the block: the close callback is not run and nothing is freed, unlike in
    // COMM_Close_Line_IF.
    g_pLineFunc[index] = nullptr;
    return 1;
}

// Finds the lowest empty entry but does not reserve it: the line counts as free until
// COMM_Open_Line_IF stores its block.
int COMM_Get_Line_Free()
{
    comm_MutexLock();
    int r = COMM_ERR_NO_FREE;
    for (u32 i = 0; i < COMM_USER_LINES; i++) {
        if (!g_pLineFunc[i]) {
            r = static_cast<int>(i + COMM_LINE_USER_FIRST);
            break;
        }
    }
    comm_MutexUnlock();
    return r;
}

int COMM_Get_Char_Echo(u32 line, u8 *out, u32 crlf)
{
    int r = COMM_Get_Char(line, out);
    if (r != 1)
        return r;
    COMM_Put_Char(line, *out);
    // The extra line feed goes to serial lines only; out still holds just the carriage return.
    if (serial_of(line) && crlf && *out == '\r')
        COMM_Put_Char(line, '\n');
    return r;
}

int COMM_printf(u32 line, const char *format, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0)
        return 0;
    // vsnprintf returns the length the whole text would have had: for 3000 characters only 2047
    // are in the buffer, and that is what gets sent.
    u32 length = static_cast<u32>(n) < sizeof text ? static_cast<u32>(n) : sizeof text - 1;
    const u8 *p = reinterpret_cast<const u8 *>(text);
    if (serial_of(line))
        return COMM_Put_String(line, p, length);
    comm_line_ops *ops = user_ops(line);
    if (!ops)
        return 0;
    if (ops->tx_packet)
        return ops->tx_packet(p, length, ops->priv);
    // Without a packet callback the text goes out one character at a time, and the results of
    // those calls are ignored.
    if (ops->tx_char) {
        for (u32 i = 0; i < length; i++)
            ops->tx_char(p[i], ops->priv);
        return static_cast<int>(length);
    }
    return 0;
}

int COMM_Reset_Receiver(u32 line)
{
    if (comm_serial_line *s = serial_of(line)) {
        if (s->flags & SERIAL_OFF)
            return 0;
        u8 c;
        // Discards input until none is waiting; user lines are left as they are.
        while (serial_take(s, &c) == 1) {
        }
    }
    return 0;
}

int COMM_Get_Baud_Rate() { return 0; }
int COMM_Set_Baud_Rate(u32 line, u32) { return line <= 1 ? 0 : COMM_ERR_NO_LINE; }
int COMM_Get_Parity(u32 line) { return line <= 1 ? 0 : COMM_ERR_NO_LINE; }
int COMM_Get_Data_Bits(u32 line) { return line <= 1 ? 0 : COMM_ERR_NO_LINE; }
int COMM_Get_Stop_Bits(u32 line) { return line <= 1 ? 0 : COMM_ERR_NO_LINE; }
int COMM_Get_Flow_Control(u32 line) { return line <= 1 ? 0 : COMM_ERR_NO_LINE; }

// ---- IPC keys ---------------------------------------------------------------

u32 seed_genMsgKey()
{
    pthread_mutex_lock(&mtxSeed);
    u32 v = g_seedMsgId++;
    pthread_mutex_unlock(&mtxSeed);
    // The counter fills the low half: 1 gives 0x33550001. Keys repeat after 65536 calls, when the
    // low half has gone round.
    return 0x33550000u | (v & 0xFFFFu);
}

u32 seed_genMsgType()
{
    pthread_mutex_lock(&mtxSeed);
    u32 v = g_seedMsgType++;
    pthread_mutex_unlock(&mtxSeed);
    return v;
}

// ---- socket wrappers --------------------------------------------------------

int vm_DataSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

int vm_DataBind(int sock, const vm_sockaddr *address)
{
    // The caller's port and address are in host order and are turned into network order here.
    sockaddr_in sa{};
    sa.sin_family = address->family;
    sa.sin_port = htons(address->port);
    sa.sin_addr.s_addr = htonl(address->addr);
    if (bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0)
        return -1;
    // Success gives the socket itself rather than 0, so callers must test for a negative result.
    return sock;
}

int vm_DataListen(int sock, int backlog) { return listen(sock, backlog); }

int vm_DataAccept(int sock, struct sockaddr *address, socklen_t *length)
{
    // The close-on-exec flag is not inherited from the listening socket, so it is asked for again.
    return accept4(sock, address, length, SOCK_CLOEXEC);
}

int vm_DataFcntl(int sock, int command, long argument) { return fcntl(sock, command, argument); }

int vm_DataCloseSocket(int sock) { return close(sock); }

int vm_DataRecv(int sock, void *buffer, u32 length, int flags)
{
    ssize_t r = recv(sock, buffer, length, flags);
    // No data yet gives 0, as does a peer's orderly close; vm_DataIsConnected can tell the two
    // apart.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    return static_cast<int>(r);
}

// A peer that went away must not kill the process with SIGPIPE.
int vm_DataSend(int sock, const void *data, u32 length, int flags)
{
    return static_cast<int>(send(sock, data, length, flags | MSG_NOSIGNAL));
}

int vm_DataSelect(int count, fd_set *rd, fd_set *wr, fd_set *er, u32 ticks10ms)
{
    timeval tv;
    // 64 bits, since a 32-bit product would overflow above 429496 ticks. 250 ticks are 2500000 us,
    // split into 2 s and 500000 us.
    u64 us = static_cast<u64>(ticks10ms) * 10000u;
    tv.tv_sec = static_cast<time_t>(us / 1000000u);
    tv.tv_usec = static_cast<suseconds_t>(us % 1000000u);
    return select(count, rd, wr, er, &tv);
}

// Connected while the socket has a peer and, for TCP, is still established:
// a peer that closed (FIN or reset) leaves the socket out of that state at
// once, while getpeername alone would still succeed.
int vm_DataIsConnected(int sock)
{
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    if (getpeername(sock, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    tcp_info info{};
    socklen_t il = sizeof info;
    // When the TCP state cannot be read, as for a socket of another protocol, the peer name alone
    // decides.
    if (getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &il) == 0 && info.tcpi_state != TCP_ESTABLISHED)
        return 0;
    return 1;
}

void vm_DataSleep(u32 ms)
{
    timespec ts{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    // nanosleep writes the time left back into ts, so a signal does not lengthen the sleep.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int vm_DataRecvFrom(int sock, void *buffer, u32 length, int flags)
{
    // Unlike vm_DataRecv, an empty non-blocking socket gives -1 here.
    return static_cast<int>(recvfrom(sock, buffer, length, flags, nullptr, nullptr));
}

int vm_DataSendTo(int sock, const void *data, u32 length, int flags, const struct sockaddr *address)
{
    // 16 is the size of an IPv4 socket address, so address must be of that kind.
    return static_cast<int>(sendto(sock, data, length, flags | MSG_NOSIGNAL, address, 16));
}

int vm_DataSendToMac(int sock, const void *data, u32 length, int flags, const struct sockaddr *address,
                     const u8 *mac)
{
    return sendtomac(sock, 0, data, length, flags, reinterpret_cast<const sockaddr_in *>(address), 16, mac);
}

int vm_DataGetpeername(int sock, struct sockaddr *address, socklen_t *length)
{
    return getpeername(sock, address, length);
}

int vm_DataAddrCopy(void *destination, const void *source)
{
    // Both areas must hold 16 bytes and must not overlap.
    std::memcpy(destination, source, 16);
    return 16;
}

int vm_DataSetkeepalive(int sock, int on)
{
    // Any nonzero on becomes exactly 1.
    int v = on != 0;
    return setsockopt(sock, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v);
}
