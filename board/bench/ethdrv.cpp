// Bench Ethernet driver: VLAN tags in a shared state file, the thread-name
// table and the revision text in memory, fixed DSP memory areas.
#include "board/ethdrv.h"
#include "board/bench/statefile.h"

#include <cerrno>
#include <pthread.h>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Answers driver requests from process memory and from words in a mapped state file. Requests for
// VLAN tags and the time difference come in through one entry point, those for the thread table,
// revision text and DSP areas through the other. Both check the descriptor and the interface
// before they take the lock, and the helpers run under it. Failures set errno and return -1. The
// socket is only a handle and carries no request data.
constexpr u32 kMaxThreads = 128;
constexpr u32 kMaxName = 255;

struct ThreadEntry {
    bool used;
    u32 pid;
    u32 tid;
    char name[kMaxName + 1];
};

// Guards the thread table, the revision text and the first mapping of the VLAN state. The thread
// helpers do not lock, so they must be called with it held.
std::mutex g_lock;
ThreadEntry g_threads[kMaxThreads];
char g_revision[kMaxName + 1];
BenchState g_vlan;

u32 get_le(const u8 *p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
void put_le(u8 *p, u32 v)
{
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

int fail(int e)
{
    errno = e;
    return -1;
}

// F_GETFD fails on a closed descriptor; an open one passes, whatever it refers to.
bool valid_sock(int sock) { return sock >= 0 && fcntl(sock, F_GETFD) >= 0; }

// VLAN ports of the driver: 0 eth0, 1 wan0.
int port_of(const char *ifname)
{
    if (!ifname)
        return -1;
    if (std::strcmp(ifname, "eth0") == 0)
        return 0;
    if (std::strcmp(ifname, "wan0") == 0)
        return 1;
    return -1;
}

int thread_register(u8 *buf, u32 len)
{
    // Two 4-byte ids, then the name without a required NUL. The largest length, 263, gives 255
    // name bytes and leaves the last array byte for the NUL.
    if (len < 8 || len > kMaxName + 8)
        return fail(EINVAL);
    u32 pid = get_le(buf), tid = get_le(buf + 4);
    ThreadEntry *slot = nullptr;
    // The first free slot is only remembered while the search goes on, so a pid and tid already in
    // the table are renamed in place instead of entered twice.
    for (auto &e : g_threads) {
        if (e.used && e.tid == tid && e.pid == pid) {
            slot = &e;
            break;
        }
        if (!e.used && !slot)
            slot = &e;
    }
    if (!slot)
        return fail(ENOSPC);
    slot->used = true;
    slot->pid = pid;
    slot->tid = tid;
    u32 n = len - 8;
    std::memcpy(slot->name, buf + 8, n);
    slot->name[n] = 0;
    slot->name[strnlen(slot->name, n)] = 0;
    // The bench also names the thread for the kernel (ps, debuggers and the
    // benchmarks' per-thread figures), cut to its 15 characters.
    if (tid == u32(gettid())) {
        // pthread_setname_np refuses a name that is too long rather than cutting it, so the copy
        // stops at 15 and the zeroed array supplies the NUL.
        char comm[16] = {};
        std::memcpy(comm, slot->name, strnlen(slot->name, sizeof comm - 1));
        pthread_setname_np(pthread_self(), comm);
    }
    return 0;
}

int thread_delete(const u8 *buf, u32 len)
{
    if (len < 8)
        return fail(EINVAL);
    u32 pid = get_le(buf), tid = get_le(buf + 4);
    // A pid of 0 matches on the tid alone. The first match is freed and the search ends.
    for (auto &e : g_threads)
        if (e.used && e.tid == tid && (pid == 0 || e.pid == pid)) {
            e.used = false;
            return 0;
        }
    return fail(ENOENT);
}

int thread_lookup(u8 *buf, u32 *len)
{
    if (*len < 8)
        return fail(EINVAL);
    i32 id = i32(get_le(buf));
    const ThreadEntry *found = nullptr;
    if (id < 0) {
        // A negative id is a position among the used entries: -1 gives n = 0, the first, and -3
        // gives n = 2, the third. Free slots do not count, as n drops only on used ones. The
        // 64-bit step keeps the lowest i32 from overflowing.
        u32 n = u32(-(i64(id) + 1));
        for (auto &e : g_threads)
            if (e.used && n-- == 0) {
                found = &e;
                break;
            }
    } else {
        // A tid and a pid are tried together, so the earliest slot that matches either one wins.
        for (auto &e : g_threads)
            if (e.used && (e.tid == u32(id) || e.pid == u32(id))) {
                found = &e;
                break;
            }
    }
    if (!found)
        return fail(ENOENT);
    u32 room = *len - 8; // bytes for the name and its NUL
    u32 n = u32(std::strlen(found->name));
    // Must come before the cut below, where room - 1 would wrap round at zero.
    if (room == 0)
        return fail(ENOSPC);
    // A long name is cut, not refused. With *len = 12 the room is 4, so "voice" comes back as
    // "voi" and *len becomes 11, which leaves out the NUL.
    if (n > room - 1)
        n = room - 1;
    put_le(buf, found->pid);
    put_le(buf + 4, found->tid);
    std::memcpy(buf + 8, found->name, n);
    buf[8 + n] = 0;
    *len = n + 8;
    return 0;
}

// Writes the chosen area's address and then its size, both little-endian. The length is set to 8
// only on success.
int dsp_memory(u8 op, u8 *buf, u32 *len)
{
    if (*len < 8)
        return fail(EINVAL);
    if (op == ETHDRV_DSPMEM_FREE) {
        put_le(buf, BENCH_DSPMEM_FREE_ADDR);
        put_le(buf + 4, BENCH_DSPMEM_FREE_SIZE);
    } else if (op == ETHDRV_DSPMEM_SMI) {
        put_le(buf, BENCH_DSPMEM_SMI_ADDR);
        put_le(buf + 4, BENCH_DSPMEM_SMI_SIZE);
    } else {
        return fail(EINVAL);
    }
    *len = 8;
    return 0;
}
} // namespace

int board_ethdrv_open() { return socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

void board_ethdrv_close(int sock)
{
    if (sock >= 0)
        close(sock);
}

int board_ethdrv_request(int sock, const char *ifname, u32 request, u8 data[16])
{
    if (!valid_sock(sock))
        return fail(EBADF);
    int port = port_of(ifname);
    if (port < 0)
        return fail(ENODEV);
    std::lock_guard<std::mutex> lock(g_lock);
    // Mapped once, by the first request that passes the checks; later requests find the words in
    // place.
    if (!g_vlan.words && !bench_state_map(g_vlan, "/var/bench/ethdrv", BENCH_ETH_WORDS,
                                          BENCH_ETH_MAGIC_VALUE, BENCH_ETH_LAYOUT, nullptr))
        return -1;
    switch (request) {
    case ETHDRV_VLAN_GET: {
        // An untagged port reads as TCI 0. The answer is big-endian in the first two bytes, while
        // the set request takes its value little-endian.
        u32 tci = bench_load(g_vlan, BENCH_ETH_TAGGED + port) ? bench_load(g_vlan, BENCH_ETH_TCI + port) : 0;
        std::memset(data, 0, 16);
        data[0] = u8(tci >> 8);
        data[1] = u8(tci);
        return 0;
    }
    case ETHDRV_VLAN_SET: {
        u32 v = get_le(data);
        // Keeps the priority in bits 13 to 15 and the VLAN id in bits 0 to 11; bit 12 and
        // everything above 15 are dropped. 0xB005 is stored as 0xA005.
        u32 tci = ((v >> 13) & 7) << 13 | (v & 0xFFF);
        bench_store(g_vlan, BENCH_ETH_TCI + port, tci);
        bench_store(g_vlan, BENCH_ETH_TAGGED + port, 1);
        return 0;
    }
    case ETHDRV_VLAN_RESET:
        // The flag goes down before the value is cleared, the reverse of the set order.
        bench_store(g_vlan, BENCH_ETH_TAGGED + port, 0);
        bench_store(g_vlan, BENCH_ETH_TCI + port, 0);
        return 0;
    case ETHDRV_TIME_DIFF:
        if (port != 0)
            return fail(EOPNOTSUPP);
        // This value arrives most significant byte first, and only port 0 takes it.
        bench_store(g_vlan, BENCH_ETH_TIME_DIFF,
                    u32(data[0]) << 24 | u32(data[1]) << 16 | u32(data[2]) << 8 | data[3]);
        return 0;
    default:
        return fail(EOPNOTSUPP);
    }
}

int board_ethdrv_private(int sock, const char *ifname, u32 request, u8 op, u8 *buf, u32 *len)
{
    if (!valid_sock(sock))
        return fail(EBADF);
    if (!buf || !len)
        return fail(EFAULT);
    if (!ifname || std::strcmp(ifname, "eth0") != 0)
        return fail(ENODEV);
    std::lock_guard<std::mutex> lock(g_lock);
    if (request == ETHDRV_THREADS) {
        switch (op) {
        case ETHDRV_THREAD_REGISTER:
            return thread_register(buf, *len);
        case ETHDRV_THREAD_DELETE:
            return thread_delete(buf, *len);
        case ETHDRV_THREAD_LOOKUP:
            return thread_lookup(buf, len);
        case ETHDRV_THREAD_REVISION: {
            // A longer text is cut to 255 bytes without an error, so the NUL fits.
            u32 n = *len > kMaxName ? kMaxName : *len;
            std::memcpy(g_revision, buf, n);
            g_revision[n] = 0;
            return 0;
        }
        default:
            return fail(EINVAL);
        }
    }
    if (request == ETHDRV_DSPMEM)
        return dsp_memory(op, buf, len);
    return fail(EOPNOTSUPP);
}
