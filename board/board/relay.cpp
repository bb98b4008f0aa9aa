/*
 * Opens the relay device and forwards requests and dump text to it.
 */
#include "board/relay.h"
#include "board/paths.h"

#include <fcntl.h>
#include <sys/ioctl.h>

int board_relay_open()
{
    return open(board_path("/dev/devNetc").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

int board_relay_ioctl(int fd, u32 request, void *block, u32)
{
    // The last parameter is unused: the driver gets only the request number and the block pointer.
    return ioctl(fd, static_cast<unsigned long>(request), block);
}

int board_relay_dump(const char *text) { return relay_dump_write(text); }
