// Board link to the media DSP: the kernel's DSP socket family (27, protocol
// 0x889B). One sendmsg per message, the command count in the control word
// of a receive.
#include "board/dsplink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kFamily = 27;
constexpr int kProto = 0x889B;
constexpr int kSolLevel = 269;
constexpr int kOptAddTarget = 1;
} // namespace

int board_dsplink_open()
{
    // The protocol goes in network byte order: on a little-endian host 0x889B is passed as 0x9B88.
    return socket(kFamily, SOCK_RAW, htons(kProto));
}

int board_dsplink_close(int fd)
{
    return close(fd) == 0 ? 0 : -1;
}

int board_dsplink_add_target(int fd, const u8 *option)
{
    return setsockopt(fd, kSolLevel, kOptAddTarget, option, DSPLINK_TARGET_LEN) == 0 ? 0 : -1;
}

int board_dsplink_send(int fd, const u8 *addr, const u8 *bufs, u32 count)
{
    // The upper limit keeps the loop inside the iovec array, and an empty message is refused
    // before it reaches the socket.
    if (count == 0 || count > DSPLINK_MAX_CMDS) return -1;
    iovec iov[DSPLINK_MAX_CMDS];
    for (u32 i = 0; i < count; i++) {
        // Buffers lie back to back, so buffer 2 starts at byte 3016. The cast drops const only
        // because iovec has no const form; sendmsg just reads the data.
        iov[i].iov_base = (void *)(bufs + (size_t)i * DSPLINK_BUF_LEN);
        iov[i].iov_len = DSPLINK_BUF_LEN;
    }
    msghdr mh{};
    mh.msg_name = (void *)addr;
    mh.msg_namelen = DSPLINK_ADDR_LEN;
    mh.msg_iov = iov;
    mh.msg_iovlen = count;
    // MSG_DONTWAIT makes a full send queue fail at once instead of blocking the caller.
    return sendmsg(fd, &mh, MSG_DONTWAIT) < 0 ? -1 : 0;
}

int board_dsplink_wait(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, ms);
    // A signal counts as "not readable yet", so a caller can see 0 before the full time has
    // passed.
    if (r < 0) return errno == EINTR ? 0 : -1;
    if (r == 0) return 0;
    // An error flag wins over POLLIN, even when both are set.
    return (p.revents & (POLLERR | POLLNVAL)) ? -1 : 1;
}

int board_dsplink_recv(int fd, u8 *addr, u8 *bufs, u32 max, i32 *count)
{
    iovec iov[DSPLINK_MAX_CMDS];
    // A larger max is cut to the iovec array's 11 entries.
    if (max > DSPLINK_MAX_CMDS) max = DSPLINK_MAX_CMDS;
    for (u32 i = 0; i < max; i++) {
        iov[i].iov_base = bufs + (size_t)i * DSPLINK_BUF_LEN;
        iov[i].iov_len = DSPLINK_BUF_LEN;
    }
    // These four bytes take the bare command count, with no cmsghdr in front. They start at zero,
    // so a receive that delivers no control data gives a count of 0.
    u8 ctl[4] = {};
    msghdr mh{};
    mh.msg_name = addr;
    mh.msg_namelen = DSPLINK_ADDR_LEN;
    mh.msg_iov = iov;
    mh.msg_iovlen = max;
    mh.msg_control = ctl;
    mh.msg_controllen = sizeof ctl;
    int n = (int)recvmsg(fd, &mh, MSG_TRUNC);
    i32 c;
    std::memcpy(&c, ctl, 4);
    // The count comes from the message, so it is held to the number of buffers offered: with max
    // 4, a count of 9 becomes 4.
    if (c > (i32)max) c = (i32)max;
    *count = c;
    return n;
}

int board_dsplink_ifinfo(const char *name, u8 *mac, u32 *ifindex)
{
    if (!name || !mac || !ifindex) return -1;
    // This socket serves only to carry the interface request and is closed on both ways out.
    int s = socket(AF_PACKET, SOCK_RAW, 0);
    if (s < 0) return -1;
    ifreq ifr{};
    // Copying at most 15 characters into the zeroed block keeps the name NUL-terminated.
    std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(s, SIOCGIFHWADDR, &ifr) != 0) {
        close(s);
        return -1;
    }
    std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    close(s);
    unsigned idx = if_nametoindex(name);
    *ifindex = idx;
    return 0;
}
