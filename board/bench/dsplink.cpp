// Bench link to the DSP simulator: a UNIX sequenced-packet socket. Each
// packet is the 24-byte address, the u32 command count (little-endian) and
// the command buffers; a packet with count 0 carries a target option.
#include "board/dsplink.h"
#include "board/bench/dsplink_fault.h"
#include "board/paths.h"

#include <atomic>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_refuseSends {false};

std::string link_path()
{
    const char *env = std::getenv("VMB_DSP_SOCKET");
    if (env && *env) return env;
    return board_path("/var/run/dsplink.sock");
}

void put32(u8 *p, u32 v)
{
    p[0] = (u8)v; p[1] = (u8)(v >> 8); p[2] = (u8)(v >> 16); p[3] = (u8)(v >> 24);
}

u32 get32(const u8 *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }

constexpr u32 kHead = DSPLINK_ADDR_LEN + 4;
constexpr u32 kMaxPacket = kHead + DSPLINK_MAX_CMDS * DSPLINK_BUF_LEN;

} // namespace

int board_dsplink_open()
{
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::string p = link_path();
    if (p.size() >= sizeof sa.sun_path) {
        close(fd);
        return -1;
    }
    std::memcpy(sa.sun_path, p.c_str(), p.size() + 1);
    if (connect(fd, (sockaddr *)&sa, sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int board_dsplink_close(int fd)
{
    shutdown(fd, SHUT_RDWR);
    return close(fd) == 0 ? 0 : -1;
}

int board_dsplink_add_target(int fd, const u8 *option)
{
    u8 pkt[kHead + DSPLINK_TARGET_LEN] = {};
    std::memcpy(pkt + kHead, option, DSPLINK_TARGET_LEN);
    return send(fd, pkt, sizeof pkt, MSG_NOSIGNAL) == (ssize_t)sizeof pkt ? 0 : -1;
}

void bench_dsplink_refuse_sends(bool on) { g_refuseSends.store(on, std::memory_order_relaxed); }

int board_dsplink_send(int fd, const u8 *addr, const u8 *bufs, u32 count)
{
    if (count == 0 || count > DSPLINK_MAX_CMDS) return -1;
    if (g_refuseSends.load(std::memory_order_relaxed)) {
        errno = ENOBUFS;
        return -1;
    }
    u8 head[kHead];
    std::memcpy(head, addr, DSPLINK_ADDR_LEN);
    put32(head + DSPLINK_ADDR_LEN, count);
    iovec iov[2] = {{head, kHead}, {(void *)bufs, (size_t)count * DSPLINK_BUF_LEN}};
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = 2;
    ssize_t want = kHead + (ssize_t)count * DSPLINK_BUF_LEN;
    return sendmsg(fd, &mh, MSG_DONTWAIT | MSG_NOSIGNAL) == want ? 0 : -1;
}

int board_dsplink_wait(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    if (p.revents & POLLIN) return 1;
    // The simulator went away: an error, so the reader backs off.
    return -1;
}

int board_dsplink_recv(int fd, u8 *addr, u8 *bufs, u32 max, i32 *count)
{
    // The head goes to the stack and the buffers straight to the caller's.
    u8 head[kHead];
    iovec iov[2] = {{head, sizeof head}, {bufs, (size_t)max * DSPLINK_BUF_LEN}};
    msghdr mh{};
    mh.msg_iov = iov;
    mh.msg_iovlen = max ? 2 : 1;
    *count = 0;
    // MSG_TRUNC: the message's own length, also when it was cut.
    ssize_t n = recvmsg(fd, &mh, MSG_DONTWAIT | MSG_TRUNC);
    if (n <= 0) return (int)n;
    if ((size_t)n < kHead) return 0;
    if ((size_t)n > kMaxPacket) n = kMaxPacket;   // the rest is not the link's
    std::memcpy(addr, head, DSPLINK_ADDR_LEN);
    u32 c = get32(head + DSPLINK_ADDR_LEN);
    // What arrived decides how many buffers there are, whatever the count says.
    u32 have = (u32)((size_t)n - kHead) / DSPLINK_BUF_LEN;
    if (c > have) c = have;
    if (c > max) c = max;
    *count = (i32)c;
    return (int)n;
}

int board_dsplink_ifinfo(const char *name, u8 *mac, u32 *ifindex)
{
    if (!name || !mac || !ifindex) return -1;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
        bool ok = ioctl(s, SIOCGIFHWADDR, &ifr) == 0;
        if (ok) std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
        ifreq ifi{};
        std::strncpy(ifi.ifr_name, name, IFNAMSIZ - 1);
        ok = ok && ioctl(s, SIOCGIFINDEX, &ifi) == 0;
        if (ok) *ifindex = (u32)ifi.ifr_ifindex;
        close(s);
        if (ok) return 0;
    }
    // Unit tests run without the bench's interfaces: a fixed local address.
    static const u8 fallback[6] = {0x02, 0x56, 0x4D, 0x42, 0x00, 0x01};
    std::memcpy(mac, fallback, 6);
    *ifindex = 0;
    return 0;
}
