/*
 * Opens the console line and puts it in raw mode, without echo, line editing or signal keys; the
 * caller owns the descriptor.
 */
#include "board/serial.h"

#include "board/paths.h"

#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int board_serial_open()
{
    int fd = open(board_path("/dev/ttyS0").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios t;
    std::memset(&t, 0, sizeof t);
    t.c_iflag = ICRNL | IXOFF;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = B115200 | CS8 | CREAD | CLOCAL | CRTSCTS;
    t.c_lflag = 0;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    // Drops input that arrived before the new settings take effect.
    tcflush(fd, TCIFLUSH);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}
