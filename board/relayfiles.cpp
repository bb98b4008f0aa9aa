#include "board/paths.h"
#include "board/relay.h"

#include <cerrno>
#include <cstdio>

std::string board_relay_file(const char *name) { return board_path(std::string("/proc/driver/") + name); }

// The write itself, shared by both implementations of board_relay_dump.
int relay_dump_write(const char *text)
{
    FILE *f = std::fopen(board_relay_file("relay_dump").c_str(), "we");
    if (!f)
        return -errno;
    int n = std::fputs(text, f);
    // The driver takes the line when the file is closed.
    if (std::fclose(f) != 0 || n < 0)
        return errno ? -errno : -EIO;
    return n;
}
