// The driver's private requests on a packet socket, with the interface
// request block laid out as the driver reads it.
#include "board/ethdrv.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr size_t kNameLen = 16;
constexpr size_t kBlockLen = 32;

void put_name(u8 *block, const char *ifname)
{
    std::memset(block, 0, kBlockLen);
    if (ifname)
        std::strncpy(reinterpret_cast<char *>(block), ifname, kNameLen - 1);
}
} // namespace

int board_ethdrv_open() { return socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

void board_ethdrv_close(int sock)
{
    if (sock >= 0)
        close(sock);
}

int board_ethdrv_request(int sock, const char *ifname, u32 request, u8 data[16])
{
    alignas(8) u8 block[kBlockLen];
    put_name(block, ifname);
    std::memcpy(block + kNameLen, data, 16);
    if (ioctl(sock, static_cast<unsigned long>(request), block) < 0)
        return -1;
    std::memcpy(data, block + kNameLen, 16);
    return 0;
}

int board_ethdrv_private(int sock, const char *ifname, u32 request, u8 op, u8 *buf, u32 *len)
{
    // The driver takes a 32-bit address; a buffer it cannot name is refused
    // rather than cut down to a wrong address.
    auto addr = reinterpret_cast<std::uintptr_t>(buf);
    if (!len || addr > 0xFFFFFFFFu) {
        errno = EFAULT;
        return -1;
    }
    alignas(8) u8 block[kBlockLen];
    put_name(block, ifname);
    ethdrv_encode_private(block + kNameLen, op, u32(addr), *len);
    if (ioctl(sock, static_cast<unsigned long>(request), block) < 0)
        return -1;
    const u8 *l = block + kNameLen + 5;
    *len = u32(l[0]) << 24 | u32(l[1]) << 16 | u32(l[2]) << 8 | u32(l[3]);
    return 0;
}
