// Record-data server on TCP port 7176: one client at a time announces a
// transfer, starts it, streams the bytes in 512-byte blocks and is told when
// the announced number has arrived. The bytes are counted, not kept.
#include "control/ptstack/ptstack.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Holds 1020 / 12 = 85 control messages, and must stay larger than ORZ_BLOCK because data blocks
// are gathered in the same buffer.
constexpr u32 ORZ_BUF_LEN = 1020;
// Control message layout: magic (2 bytes), version, kind and operation in one byte, two zero
// bytes, type, result, then the size in 4 bytes, high byte first.
constexpr u32 ORZ_CTL_LEN = 12;
constexpr u32 ORZ_BLOCK = 512;
constexpr u16 ORZ_MAGIC = 0xC0DE;
constexpr u8 ORZ_VERSION = 0x10;
enum { ORZ_KIND_CMD = 1, ORZ_KIND_CMD_REP = 2, ORZ_KIND_REQ = 3, ORZ_KIND_REQ_REP = 4 };
// In the control state bytes are parsed as messages, in the data state they are counted, and in
// the idle state they are read and dropped.
enum { ORZ_STATE_IDLE = 0, ORZ_STATE_CONTROL = 1, ORZ_STATE_DATA = 2 };
enum { ORZ_TYPE_MEDIA = 1, ORZ_TYPE_TABLE = 2 };

struct ORZRecBuf {
    // Goes with data: alloc_buf() sets it to 0 and free_buf() to -1, together with the null
    // pointer.
    i32 length; // -1 when none
    u8 *data;
};

struct ORZRecOpInfo {
    u32 state;
    // Becomes 2 with the first transfer request; data bytes are counted only then.
    u8 reqPhase;
    u8 dataType;
    u32 size;
    // Restarted at 0 by each transfer request and wiped when the connection ends.
    u32 counted;
};

struct ORZRecPeer {
    sockaddr_in addr;
    socklen_t len;
};

namespace {
i32 g_siORZRecServerSocket = -1;
// Set by the accepting side and reset by the connection's cleanup, so it is shared between threads
// and read through client().
i32 g_siORZRecClientSocket = -1;
}

i32 ptORZRecServerSocket() { return g_siORZRecServerSocket; }
i32 ptORZRecClientSocket() { return g_siORZRecClientSocket; }
// Outlasts the client socket: during cleanup the socket is already -1 while the buffers are still
// being freed, and this flag keeps a new connection out until that is done.
static u8 g_blORZRecRcvThreadActive;
pthread_t g_tORZRecRcvThreadID;
ORZRecPeer g_strORZRecPeerAddr;
ORZRecBuf g_strORZRecRxBuf = {-1, nullptr};
ORZRecBuf g_strORZRecTxBuf = {-1, nullptr};
ORZRecOpInfo g_strORZRecOpInfo;

namespace {

inline u16 rd16(const u8 *p) { return (u16)((p[0] << 8) | p[1]); }
inline u32 rd32(const u8 *p)
{
    // The casts come before the shifts, since a byte of 0x80 or more shifted by 24 would overflow
    // a signed int.
    return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3];
}

int client() { return __atomic_load_n(&g_siORZRecClientSocket, __ATOMIC_ACQUIRE); }
u8 active() { return __atomic_load_n(&g_blORZRecRcvThreadActive, __ATOMIC_ACQUIRE); }

// Keeps a buffer that already exists and just empties it, so old bytes may remain and writers must
// fill every byte they send.
int alloc_buf(ORZRecBuf &b)
{
    if (!b.data)
        b.data = (u8 *)std::calloc(1, ORZ_BUF_LEN);
    if (!b.data)
        return -1;
    b.length = 0;
    return 0;
}

void free_buf(ORZRecBuf &b)
{
    std::free(b.data);
    b.data = nullptr;
    b.length = -1;
}

void ptORZRecInitVars()
{
    std::memset(&g_strORZRecOpInfo, 0, sizeof g_strORZRecOpInfo);
    std::memset(&g_strORZRecPeerAddr, 0, sizeof g_strORZRecPeerAddr);
}

// Builds one control message in the shared transmit buffer, replacing what was there. Kind and
// operation share a byte: kind 2 with operation 4 gives 0x24.
int ptORZRecMakeDefaultCtlMsg(u8 kind, u8 op, u8 type, u8 result, u32 size)
{
    if (alloc_buf(g_strORZRecTxBuf) != 0)
        return -1;
    u8 *p = g_strORZRecTxBuf.data;
    p[0] = (u8)(ORZ_MAGIC >> 8);
    p[1] = (u8)ORZ_MAGIC;
    p[2] = ORZ_VERSION;
    p[3] = (u8)(kind << 4 | (op & 0x0F));
    p[4] = p[5] = 0;
    p[6] = type;
    p[7] = result;
    p[8] = (u8)(size >> 24);
    p[9] = (u8)(size >> 16);
    p[10] = (u8)(size >> 8);
    p[11] = (u8)size;
    g_strORZRecTxBuf.length = ORZ_CTL_LEN;
    return 0;
}

int ptORZRecSendPkt()
{
    int s = client();
    if (s < 0 || !g_strORZRecTxBuf.data || g_strORZRecTxBuf.length <= 0)
        return -1;
    // MSG_NOSIGNAL turns a write to a connection closed by the client into an error return;
    // without it SIGPIPE could end the process.
    return (int)send(s, g_strORZRecTxBuf.data, (size_t)g_strORZRecTxBuf.length, MSG_NOSIGNAL);
}

int reply(u8 kind, u8 op, u8 type, u8 result, u32 size)
{
    if (ptORZRecMakeDefaultCtlMsg(kind, op, type, result, size) != 0)
        return -1;
    return ptORZRecSendPkt();
}

// Outcome of handling bytes: go on, or end the connection.
enum { ORZ_GO_ON = 0, ORZ_END = 1 };

// Takes a transfer announcement. Any operation but 2 ends the connection without a reply; an
// unknown type is answered with result 0 first. The size is high byte first: 00 00 04 00 is 1024.
int ptORZRecRcvProcessControlStateRequest(const u8 *m)
{
    if ((m[3] & 0x0F) != 2)
        return ORZ_END;
    ORZRecOpInfo &op = g_strORZRecOpInfo;
    op.reqPhase = 2;
    op.counted = 0;
    op.dataType = m[6];
    op.size = rd32(m + 8);
    u8 ok = (op.dataType == ORZ_TYPE_MEDIA || op.dataType == ORZ_TYPE_TABLE) ? 1 : 0;
    reply(ORZ_KIND_REQ_REP, 2, op.dataType, ok, op.size);
    return ok ? ORZ_GO_ON : ORZ_END;
}

int ptORZRecRcvProcessControlStateCommand(const u8 *m)
{
    ORZRecOpInfo &op = g_strORZRecOpInfo;
    switch (m[3] & 0x0F) {
    case 2: {
        // A start must repeat the type that was announced; a mismatch is answered with result 0
        // and ends the connection.
        u8 ok = m[6] == op.dataType ? 1 : 0;
        reply(ORZ_KIND_CMD_REP, 2, op.dataType, ok, op.size);
        if (!ok)
            return ORZ_END;
        // This also stops the control loop, so that bytes behind the start command stay in the
        // buffer as data.
        ptORZRecSetState(ORZ_STATE_DATA);
        return ORZ_GO_ON;
    }
    // Both operations end the connection and get the same reply, operation 5.
    case 5:
    case 6:
        reply(ORZ_KIND_CMD_REP, 5, 0, 1, 0);
        ptTmrMSleep(5);
        return ORZ_END;
    default:
        return ORZ_GO_ON;
    }
}

// Handles complete control messages in the receive buffer; a message split
// across reads waits for the rest.
int ptORZRecRcvProcessControlState()
{
    ORZRecBuf &b = g_strORZRecRxBuf;
    u32 off = 0;
    int rc = ORZ_GO_ON;
    // Two bytes are enough to check the magic, so a lone byte waits. If a request, a start and 100
    // data bytes arrive in one read, the loop stops at offset 24 and the 100 bytes remain.
    while (rc == ORZ_GO_ON && g_strORZRecOpInfo.state == ORZ_STATE_CONTROL &&
           (u32)b.length - off >= 2) {
        const u8 *m = b.data + off;
        if (rd16(m) != ORZ_MAGIC) {
            off = (u32)b.length; // not a control message: ignored
            break;
        }
        if ((u32)b.length - off < ORZ_CTL_LEN)
            break;
        u8 kind = m[3] >> 4;
        if (kind == ORZ_KIND_REQ)
            rc = ptORZRecRcvProcessControlStateRequest(m);
        else if (kind == ORZ_KIND_CMD)
            rc = ptORZRecRcvProcessControlStateCommand(m);
        // Messages of other kinds are skipped without a reply.
        off += ORZ_CTL_LEN;
    }
    // Keep what follows (the rest of a message, or data behind a start).
    std::memmove(b.data, b.data + off, (u32)b.length - off);
    // While the control state goes on, at most 11 bytes are left, so the next receive has room.
    // With no room recv() would return 0, which the thread takes for the end of the connection.
    b.length -= (i32)off;
    return rc;
}

int ptORZRecRcvProcessDataState(u32 count)
{
    ORZRecOpInfo &op = g_strORZRecOpInfo;
    if (op.reqPhase == 2)
        op.counted += count;
    // Blocks can overshoot the announced size: for 1000 bytes the second block brings the count to
    // 1024. The test runs after a block has been counted, so even a size of 0 takes one block.
    if (op.counted >= op.size) {
        ptTmrMSleep(1000);
        ptORZRecSetState(ORZ_STATE_CONTROL);
        reply(ORZ_KIND_CMD_REP, 4, op.dataType, 1, op.size);
    }
    return ORZ_GO_ON;
}

// Cleans up at the end of a connection, or in place of a thread that could not be started. The
// order matters: the socket is unpublished before it is closed, and the active flag falls last,
// when buffers and transfer state are free for the next client.
void ptORZRecTermRcvThread(int)
{
    int s = client();
    __atomic_store_n(&g_siORZRecClientSocket, -1, __ATOMIC_RELEASE);
    if (s >= 0) {
        shutdown(s, SHUT_WR);
        close(s);
    }
    free_buf(g_strORZRecRxBuf);
    free_buf(g_strORZRecTxBuf);
    std::memset(&g_strORZRecOpInfo, 0, sizeof g_strORZRecOpInfo);
    __atomic_store_n(&g_blORZRecRcvThreadActive, 0, __ATOMIC_RELEASE);
    // The receive loop sleeps without the listening socket while a
    // connection is served: it must watch it again now.
    ptMsgQWake(PROT_RX).ring();
}

void *ptORZRecRcvThread(void *)
{
    setthreadname("ptORZRecRcvThread");
    // The cleanup leaves the state at idle, in which everything received would be dropped, so each
    // connection has to set it.
    ptORZRecSetState(ORZ_STATE_CONTROL);
    int s = client();
    ORZRecBuf &b = g_strORZRecRxBuf;
    for (;;) {
        // No buffer means its allocation failed when the connection was accepted.
        if (!b.data)
            break;
        if (g_strORZRecOpInfo.state == ORZ_STATE_DATA) {
            // Data come in blocks of 512 bytes; bytes left behind a start
            // command count toward the first block.
            u32 have = (u32)b.length;
            // If more than a block is already waiting behind the start command, nothing is read
            // and all of it is counted at once.
            while (have < ORZ_BLOCK) {
                ssize_t n = recv(s, b.data + have, ORZ_BLOCK - have, 0);
                if (n <= 0) {
                    // A connection that ends in the middle of a block loses that block: its bytes
                    // are not counted.
                    have = 0;
                    break;
                }
                have += (u32)n;
            }
            // The block is used up. If it completes the transfer, the control state starts with an
            // empty buffer.
            b.length = 0;
            if (have < 1)
                break;
            if (ptORZRecRcvProcessDataState(have) != ORZ_GO_ON)
                break;
        } else if (g_strORZRecOpInfo.state == ORZ_STATE_CONTROL) {
            // Appends behind the part of a message kept from the last read.
            ssize_t n = recv(s, b.data + b.length, ORZ_BUF_LEN - (u32)b.length, 0);
            if (n <= 0)
                break;
            b.length += (i32)n;
            if (ptORZRecRcvProcessControlState() != ORZ_GO_ON)
                break;
        } else if (g_strORZRecOpInfo.state != ORZ_STATE_IDLE) {
            break;
        } else {
            ssize_t n = recv(s, b.data, ORZ_BUF_LEN, 0);
            if (n <= 0)
                break;
        }
    }
    ptORZRecTermRcvThread(0);
    delthreadname(0);
    return nullptr;
}

} // namespace

bool ptORZRecAccepting() { return g_siORZRecServerSocket >= 0 && client() < 0 && !active(); }

// Returns 1 when the state was set and 0 for a value out of range, the reverse of the other
// functions' 0 for success.
int ptORZRecSetState(u32 state)
{
    if (state > ORZ_STATE_DATA)
        return 0;
    g_strORZRecOpInfo.state = state;
    return 1;
}

u32 ptORZRecGetState() { return g_strORZRecOpInfo.state; }

int ptORZRecInitServerSocket(u16 port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return -1;
    int on = 1;
    // Lets the port be bound again while connections of an earlier run are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = pt_sockaddr(INADDR_ANY, port);
    // Non-blocking: a client that resets between the wake-up and the accept
    // must not hold up the receive thread, which accepts.
    int fl = fcntl(s, F_GETFL, 0);
    if (bind(s, (sockaddr *)&a, sizeof a) != 0 || listen(s, 1) != 0 || fl < 0 ||
        fcntl(s, F_SETFL, fl | O_NONBLOCK) != 0) {
        close(s);
        g_siORZRecServerSocket = -1;
        return -1;
    }
    g_siORZRecServerSocket = s;
    return 0;
}

// Reports success even if the socket could not be opened. The descriptor then stays -1,
// ptORZRecAccepting() stays false, and a later call tries again.
int ptORZRecInitialize()
{
    ptORZRecInitVars();
    g_siORZRecClientSocket = -1;
    g_blORZRecRcvThreadActive = 0;
    if (g_siORZRecServerSocket < 0)
        ptORZRecInitServerSocket(PT_REC_SERVER_PORT);
    return 0;
}

int ptORZRecTerminate()
{
    if (g_siORZRecServerSocket >= 0) {
        close(g_siORZRecServerSocket);
        g_siORZRecServerSocket = -1;
    }
    int s = client();
    // Only wakes the blocked recv(); closing the descriptor is left to the connection thread,
    // which still uses it.
    if (s >= 0)
        shutdown(s, SHUT_RDWR); // the connection thread ends and cleans up
    // Waits at most 100 times 10 ms, about one second, for the connection thread to finish.
    for (int i = 0; i < 100 && active(); i++)
        ptTmrMSleep(10);
    return 0;
}

int ptORZRecServerProcess(int listenSocket)
{
    // One client at a time: while one is served or being cleaned up, a further connection is left
    // waiting and 0 is returned.
    if (client() >= 0 || active())
        return 0;
    ORZRecPeer peer;
    peer.len = sizeof peer.addr;
    int s = accept(listenSocket, (sockaddr *)&peer.addr, &peer.len);
    if (s < 0)
        return -1;
    // The connection itself is served with blocking reads.
    int fl = fcntl(s, F_GETFL, 0);
    if (fl >= 0)
        fcntl(s, F_SETFL, fl & ~O_NONBLOCK);
    g_strORZRecPeerAddr = peer;
    if (alloc_buf(g_strORZRecTxBuf) != 0 || alloc_buf(g_strORZRecRxBuf) != 0) {
        // The connection ends at its first receive, without a reply.
        free_buf(g_strORZRecTxBuf);
        free_buf(g_strORZRecRxBuf);
    }
    // Socket and flag are published before the thread starts. The thread reads the socket at once
    // and may even finish before the start call returns; setting the flag afterwards would then
    // leave it on with no thread to clear it.
    __atomic_store_n(&g_siORZRecClientSocket, s, __ATOMIC_RELEASE);
    __atomic_store_n(&g_blORZRecRcvThreadActive, 1, __ATOMIC_RELEASE);
    if (vm_ThreadStart(&g_tORZRecRcvThreadID, "ptORZRecRcvThread", ptORZRecRcvThread, nullptr, 0, true) != 0) {
        ptORZRecTermRcvThread(0);
        return -1;
    }
    return 0;
}
