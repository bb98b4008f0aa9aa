// TFTP read client with block CRC.
#include "web/tftp/tftp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include "runtime/benchtime.h"
#include "runtime/monotime.h"
#include "runtime/print.h"

namespace {

constexpr u16 OP_RRQ = 1, OP_DATA = 3, OP_ACK = 4, OP_ERROR = 5;

constexpr u32 make_entry(u32 i)
{
    u32 c = i << 24;
    for (int k = 0; k < 8; ++k)
        c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    return c;
}

struct Table {
    u32 v[256];
    constexpr Table() : v()
    {
        for (u32 i = 0; i < 256; ++i)
            v[i] = make_entry(i);
    }
};

constexpr Table k_table;

// Eight bytes a step: slice k is the table entry followed by k zero bytes,
// so the step gives the CRC that eight one-byte steps give.
struct Slices {
    u32 v[8][256];
    constexpr Slices() : v()
    {
        for (u32 i = 0; i < 256; ++i)
            v[0][i] = k_table.v[i];
        for (int k = 1; k < 8; ++k)
            for (u32 i = 0; i < 256; ++i)
                v[k][i] = (v[k - 1][i] << 8) ^ k_table.v[v[k - 1][i] >> 24];
    }
};

constexpr Slices k_slices;

u32 be32(const u8 *p)
{
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
}

u16 be16(const u8 *p)
{
    return u16(p[0] << 8 | p[1]);
}

void put16(u8 *p, u16 v)
{
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}

// One datagram to the peer. A connected socket reports an ICMP error that
// an earlier datagram met at its next call, instead of sending; unconnected
// it would never have told, so the datagram goes once more.
ssize_t send_packet(TftpTransfer *t, const u8 *data, size_t n)
{
    ssize_t r;
    int tries = 0;
    do
        r = t->connected ? send(t->socket, data, n, MSG_NOSIGNAL | MSG_DONTWAIT)
                         : sendto(t->socket, data, n, MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr *>(&t->peer), sizeof t->peer);
    while (r < 0 && errno == ECONNREFUSED && ++tries < 2);
    return r;
}

bool send_to_peer(TftpTransfer *t, const u8 *data, size_t n, const char *what)
{
    const ssize_t r = send_packet(t, data, n);
    if (r != ssize_t(n)) {
        mt_printf("Tftp failed to send %s (ret=%d,errno=%d)\r\n", what, int(r), errno);
        t->state = TFTP_FAILED;
        t->error = TFTP_ERR_SEND;
        return false;
    }
    return true;
}

void send_error(TftpTransfer *t, u16 code)
{
    u8 p[6] = {0, OP_ERROR, u8(code >> 8), u8(code), 0, 0};
    mt_printf("Sending ERROR %d\r\n", code);
    send_to_peer(t, p, sizeof p, "error");
}

void send_ack(TftpTransfer *t, u16 block)
{
    u8 p[4] = {0, OP_ACK, u8(block >> 8), u8(block)};
    send_to_peer(t, p, sizeof p, "ack");
    if (t->state == TFTP_FAILED)
        send_error(t, 0);
}

void send_request(TftpTransfer *t)
{
    if (++t->requests > 10) {
        t->state = TFTP_FAILED;
        t->error = TFTP_ERR_REQUESTS;
        mt_printf("Tftp Failed after %d req attempts\r\n", t->requests - 1);
        send_error(t, 0);
        return;
    }
    mt_printf("Tftp sending REQ : %x\r\n", ntohl(t->server));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(69);
    to.sin_addr.s_addr = t->server;
    const ssize_t r = sendto(t->socket, t->request, t->request_length, MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr *>(&to), sizeof to);
    if (r != ssize_t(t->request_length)) {
        mt_printf("Tftp failed to send request (ret=%d,errno=%d)\r\n", int(r), errno);
        t->state = TFTP_FAILED;
        t->error = TFTP_ERR_SEND;
        return;
    }
    t->state = TFTP_REQUESTED;
}

// The wait of one block: TFTP_POLLS poll units, the request or the last ack
// sent again a quarter, a half and three quarters in. The thread sleeps in
// the receive until a packet or the next of those points; only a
// duplicate's re-ack waits one unit for a quiet line.
struct BlockWait {
    i64 unit;
    i64 total;
    i64 quarter;
    i64 spent = 0;
    int points = 0;       // retransmission points passed
    int duplicate = -1;   // a duplicate block to ack again once the line is quiet
    // The receive under way: its start, its time-out and whether it ran out.
    // The clock is read again only when the wait goes on (spend): an
    // accepted block ends the wait, and its time counts for nothing.
    i64 started = 0;
    i64 wait = 0;
    bool timed_out = false;
};

// A received datagram: its header (opcode, block or code, CRC) in head, the
// rest straight at the start of the caller's buffer, where an accepted
// block's data must end up anyway.
struct Packet {
    u8 head[8];
    int head_size;        // 8 with block CRC, else 4
    ssize_t length;       // of the whole datagram; -1 when none came
    sockaddr_in from;
};

// The socket's receive time-out. It changes only when a wait is cut short
// (a packet that did not count, a duplicate's quiet unit): from one block
// to the next the wait is the same, and each block costs one receive.
bool set_receive_wait(TftpTransfer *t, i64 ms)
{
    if (ms == t->receive_wait_ms)
        return true;
    timeval tv{};
    tv.tv_sec = time_t(ms / 1000);
    tv.tv_usec = suseconds_t(ms % 1000 * 1000);
    if (setsockopt(t->socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        t->receive_wait_ms = 0;
        return false;
    }
    t->receive_wait_ms = ms;
    return true;
}

// The next datagram into p, or p.length -1 when the wait up to the next
// point ran out.
void wait_packet(TftpTransfer *t, u8 *buffer, int size, BlockWait &w, Packet &p)
{
    i64 wait = (w.points < 3 ? w.quarter * (w.points + 1) : w.total) - w.spent;
    if (w.duplicate >= 0 && wait > w.unit)
        wait = w.unit;
    iovec iov[2] = {{p.head, size_t(p.head_size)}, {buffer, size_t(size - p.head_size)}};
    msghdr m{};
    m.msg_name = &p.from;
    m.msg_namelen = sizeof p.from;
    m.msg_iov = iov;
    m.msg_iovlen = 2;
    int flags = 0;
    w.started = mono_ms();
    w.wait = wait;
    if (wait <= 0) {
        flags = MSG_DONTWAIT;
    } else if (!set_receive_wait(t, wait)) {
        pollfd pf{t->socket, POLLIN, 0};
        poll(&pf, 1, int(wait));
        flags = MSG_DONTWAIT;
    }
    p.length = recvmsg(t->socket, &m, flags);
    w.timed_out = p.length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// The last receive's time, counted against the block's wait (a time-out
// counts whole, as a receive may end a little early).
void spend(BlockWait &w)
{
    const i64 took = mono_ms() - w.started;
    w.spent += w.timed_out && took < w.wait ? w.wait : took;
}

// Nothing usable came: the duplicate's re-ack, then the request or the last
// ack again at each point passed. False when the transfer failed.
bool on_nothing(TftpTransfer *t, BlockWait &w)
{
    if (w.duplicate >= 0) {
        mt_printf("Tftp - re-acking block %d\r\n", w.duplicate);
        send_ack(t, u16(w.duplicate));
        w.duplicate = -1;
    }
    while (w.points < 3 && w.spent >= w.quarter * (w.points + 1)) {
        ++w.points;
        if (t->expected == 1 && !t->peer_fixed)
            send_request(t);
        else
            send_ack(t, u16(t->expected - 1));
    }
    return t->state != TFTP_FAILED;
}

// "Tftp - received block %d\r\n", put together without printf: the line
// goes out for every block of the transfer.
void print_received(u16 block)
{
    static constexpr char k_text[] = "Tftp - received block ";
    char line[sizeof k_text + 8];
    memcpy(line, k_text, sizeof k_text - 1);
    char digits[5];
    int n = 0;
    do
        digits[n++] = char('0' + block % 10);
    while ((block /= 10) != 0);
    size_t at = sizeof k_text - 1;
    while (n > 0)
        line[at++] = digits[--n];
    line[at++] = '\r';
    line[at++] = '\n';
    mt_putstring(line, u32(at));
}

// A DATA packet: the expected block's length (moved to the buffer's start
// and acked), or -1 to go on waiting.
int take_data(TftpTransfer *t, const u8 *buffer, const Packet &p, bool crc, BlockWait &w)
{
    const u16 block = be16(p.head + 2);
    if (u16(block - t->expected) >= 0x8000) {
        mt_printf("Tftp - duplicate block %d rcvd\r\n", block);
        w.duplicate = block;
        return -1;
    }
    if (block != t->expected) {
        mt_printf("Tftp - bad data received #%d expected %d\r\n", block, t->expected);
        return -1;
    }
    const int len = int(p.length) - p.head_size;
    // More than a block's data is no data packet: it is left like a
    // corrupted one, so that the pack never holds an oversize block.
    if (len > TFTP_BLOCK)
        return -1;
    if (crc) {
        if (EccCrc32(0, buffer, u32(len)) != be32(p.head + 4)) {
            mt_printf("Tftp - bad CRC data received #%d \r\n", block);
            return -1;
        }
    }
    if (!t->peer_fixed) {
        t->peer = p.from;
        t->peer_fixed = true;
        // From now on the kernel keeps other senders' datagrams out, and a
        // send needs no address.
        t->connected = connect(t->socket, reinterpret_cast<const sockaddr *>(&t->peer), sizeof t->peer) == 0;
    }
    t->state = TFTP_RECEIVING;
    if (len < TFTP_BLOCK) {
        mt_printf("Tftp - received last block\r\n");
        t->state = TFTP_LAST;
    } else {
        print_received(block);
    }
    send_ack(t, block);
    ++t->expected;
    return len;
}

void take_error(TftpTransfer *t, const u8 *head)
{
    const u16 code = be16(head + 2);
    if (code == 1)
        mt_printf("Tftp - file not found\r\n");
    t->state = TFTP_FAILED;
    t->error = code & 0xFF;
}

int read_block(TftpTransfer *t, u8 *buffer, int size, bool crc)
{
    if (!t || t->tag != TFTP_TAG || size <= 1500 || size >= 65535) {
        mt_printf("tftp: assertion failed (transfer or buffer)\r\n");
        return 0;
    }
    if (t->state == TFTP_LAST || t->state == TFTP_FAILED)
        return 0;
    const i64 unit = tftp_poll_ms();
    BlockWait w{unit, i64(TFTP_POLLS) * unit, i64(TFTP_POLLS) * unit / 4};
    Packet p{};
    p.head_size = crc ? 8 : 4;
    while (w.spent < w.total) {
        wait_packet(t, buffer, size, w, p);
        const ssize_t n = p.length;
        // After the first block only its sender counts (datagrams queued
        // before the socket was connected still reach here); the first
        // block must come from the server's address.
        const bool stranger = n >= 0 && (p.from.sin_addr.s_addr != t->server ||
                                         (t->peer_fixed && p.from.sin_port != t->peer.sin_port));
        // An ERROR counts whatever its length (its message may be empty).
        const bool error = !stranger && n >= 4 && be16(p.head) == OP_ERROR;
        if ((n < p.head_size && !error) || stranger) {
            spend(w);
            if (!on_nothing(t, w))
                return 0;
            continue;
        }
        if (t->state != TFTP_REQUESTED && t->state != TFTP_RECEIVING) {
            mt_printf("Tftp - bad state in TftpGetBlock recv\r\n");
            t->state = TFTP_FAILED;
            t->error = TFTP_ERR_STATE;
            spend(w);
            continue;
        }
        const u16 op = be16(p.head);
        if (op == OP_DATA) {
            const int len = take_data(t, buffer, p, crc, w);
            if (len >= 0)
                return len;
        } else if (op == OP_ERROR) {
            take_error(t, p.head);
            return 0;
        }
        spend(w);
    }
    mt_printf("TftpRead failed\r\n");
    t->state = TFTP_FAILED;
    t->error = TFTP_ERR_TIMEOUT;
    send_error(t, 0);
    return 0;
}

}

const u32 (&gadw_EccCrc32Table)[256] = k_table.v;

// Every data block of an upgrade passes here: eight bytes a step, the rest
// one by one.
u32 EccCrc32(u32 crc, const u8 *data, u32 length)
{
    const auto &t = k_slices.v;
    u32 i = 0;
    for (; i + 8 <= length; i += 8) {
        const u32 a = crc ^ be32(data + i), b = be32(data + i + 4);
        crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][b >> 24] ^
              t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
    }
    for (; i < length; ++i)
        crc = (crc << 8) ^ k_table.v[(crc >> 24) ^ data[i]];
    return crc;
}

u32 tftp_poll_ms()
{
    static const u32 v = bench_shortened("VMB_TFTP_POLL_MS", 1, 10);
    return v;
}

TftpTransfer *TftpOpen(u32 server, const char *name)
{
    if (!name || strlen(name) >= 64) {
        mt_printf("tftp: file name refused\r\n");
        return nullptr;
    }
    if (server == 0 || server == 0xFFFFFFFFu) {
        mt_printf("tftp: server address refused\r\n");
        return nullptr;
    }
    auto *t = static_cast<TftpTransfer *>(calloc(1, sizeof(TftpTransfer)));
    if (!t)
        return nullptr;
    // Blocking, with a receive time-out: one call waits for the next block
    // (sends never wait: they pass MSG_DONTWAIT).
    t->socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (t->socket < 0 || bind(t->socket, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        mt_printf("tftp: no socket (%s)\r\n", strerror(errno));
        if (t->socket >= 0)
            close(t->socket);
        free(t);
        return nullptr;
    }
    t->tag = TFTP_TAG;
    t->state = TFTP_OPENED;
    t->server = server;
    t->expected = 1;
    t->peer.sin_family = AF_INET;
    t->peer.sin_port = htons(69);
    t->peer.sin_addr.s_addr = server;
    const size_t nl = strlen(name);
    put16(t->request, OP_RRQ);
    memcpy(t->request + 2, name, nl + 1);
    memcpy(t->request + 3 + nl, "octet", 6);
    t->request_length = u32(nl + 9);
    send_request(t);
    return t;
}

int TftpReadWithCRC(TftpTransfer *t, u8 *buffer, int size)
{
    return read_block(t, buffer, size, true);
}

int TftpRead(TftpTransfer *t, u8 *buffer, int size)
{
    return read_block(t, buffer, size, false);
}

void TftpUpgradeOK(TftpTransfer *t)
{
    if (!t || t->tag != TFTP_TAG)
        return;
    const u8 p[6] = {0, OP_ACK, 0, 0, 0xFF, 0xFF};
    for (int i = 0; i < 5; ++i) {
        send_packet(t, p, sizeof p);
        usleep(10000);
    }
}

void TftpClose(TftpTransfer *t)
{
    if (!t)
        return;
    if (t->socket >= 0)
        close(t->socket);
    t->socket = -1;
    t->tag = 0;
    free(t);
}

void TftpAbort(TftpTransfer *t, u16 code)
{
    if (!t || t->tag != TFTP_TAG)
        return;
    t->state = TFTP_FAILED;
    send_error(t, code);
}

u32 TftpStatus(const TftpTransfer *t)
{
    return u32(t->state) << 16 | u32(t->error);
}
