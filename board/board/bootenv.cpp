// Boot-environment driver /dev/bootenv.
#include "board/bootenv.h"
#include "board/paths.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int board_bootenv_open()
{
    // Non-blocking and close-on-exec, so programs started by this process do not inherit the
    // device.
    return open(board_path("/dev/bootenv").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

void board_bootenv_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int board_bootenv_ioctl(int fd, u32 request, void *arg)
{
    // Lets through 0 to 7 and 0x2000. The flash requests 100 to 103 fail here with EINVAL, because
    // they need the three-word block that board_bootenv_flash builds.
    if (request > BOOTENV_REQ_SET_VAR && request != BOOTENV_REQ_EMAC_READ) {
        errno = EINVAL;
        return -1;
    }
    return ioctl(fd, static_cast<unsigned long>(request), arg);
}

int board_bootenv_flash(int fd, u32 request, u32 *address, u32 *length, void *buffer)
{
    // Both words are needed for every flash request, even one that only returns a value, since
    // they are copied into the block and written back from it.
    if (request < BOOTENV_REQ_FLASH_SECTOR_SIZE || request > BOOTENV_REQ_FLASH_WRITE || !address || !length) {
        errno = EINVAL;
        return -1;
    }
    // The driver's block: three native 32-bit words. Its buffer word can
    // only name a buffer within 32-bit addresses.
    u32 block[3] = {*address, *length, 0};
    // Only read and write carry a buffer. For 100 and 101 the third word stays 0 and the buffer
    // argument is not looked at.
    if (request == BOOTENV_REQ_FLASH_READ || request == BOOTENV_REQ_FLASH_WRITE) {
        std::uintptr_t p = reinterpret_cast<std::uintptr_t>(buffer);
        if (!buffer || p > 0xFFFFFFFFu) {
            errno = EFAULT;
            return -1;
        }
        block[2] = static_cast<u32>(p);
    }
    int r = ioctl(fd, static_cast<unsigned long>(request), block);
    // On a refusal the caller's address and length keep the values they had.
    if (r < 0)
        return r;
    *address = block[0];
    *length = block[1];
    return r;
}
