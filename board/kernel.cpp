/*
 * Reaches kernel settings and tables through ordinary file calls. Settings and routes use the real
 * /proc directly, while the mount table, interface counters and random device are looked up under
 * the board root first.
 */
#include "board/kernel.h"

#include "board/paths.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

bool board_sysctl_write(const char *name, const char *text)
{
    const std::string path = std::string("/proc/sys/") + name;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const ssize_t n = static_cast<ssize_t>(std::strlen(text));
    bool ok = write(fd, text, static_cast<size_t>(n)) == n;
    // close runs even after a short write, and its own failure also turns the result false.
    ok = (close(fd) == 0) && ok;
    return ok;
}

FILE *board_routes_open() { return std::fopen("/proc/net/route", "re"); }

void board_random_node()
{
    const std::string path = board_path("/dev/urandom");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return;
    }
    mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 9));
}

FILE *board_mounts_open() { return std::fopen(board_path("/proc/mounts").c_str(), "re"); }

FILE *board_netdev_open()
{
    if (FILE *f = std::fopen(board_path("/proc/net/dev").c_str(), "re"))
        return f;
    // With an empty root both paths are the same, so a second try would be pointless.
    return board_root().empty() ? nullptr : std::fopen("/proc/net/dev", "re");
}
