// Bench shell: runs the command and keeps a log of what the board ran. The
// USB stick is the directory var/bench/usb of the board root: mounting it
// bind-mounts it on the board's /mnt/usb and lists it in the board's mount
// table; without it the mounts fail as on a board without a stick.
#include "board/shell.h"
#include "board/paths.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kMountFailed = 32 << 8;   // mount(8)'s exit status 32, as system() reports it
const char kUsbLine[] = "/dev/sda /mnt/usb vfat rw,relatime 0 0";

void log_command(const char *cmd)
{
    static const std::string log = board_path("/var/bench/shell.log");
    int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        mkdir(board_path("/var").c_str(), 0755);
        mkdir(board_path("/var/bench").c_str(), 0755);
        fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd >= 0) {
        std::string line(cmd);
        line += '\n';
        ssize_t n = write(fd, line.data(), line.size());
        (void)n;
        close(fd);
    }
}

std::string mount_table()
{
    std::ifstream f(board_path("/proc/mounts"));
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool usb_listed() { return mount_table().find(kUsbLine) != std::string::npos; }

void write_table(const std::string &text)
{
    mkdir(board_path("/proc").c_str(), 0755);
    const std::string path = board_path("/proc/mounts"), tmp = path + ".new";
    {
        std::ofstream f(tmp, std::ios::trunc);
        f << text;
        if (!f)
            return;
    }
    std::rename(tmp.c_str(), path.c_str());
}

int usb_mount()
{
    struct stat st;
    const std::string stick = board_path("/var/bench/usb"), at = board_path("/mnt/usb");
    if (stat(stick.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || usb_listed())
        return kMountFailed;
    if (mount(stick.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return kMountFailed;
    write_table(mount_table() + kUsbLine + "\n");
    return 0;
}

int usb_umount()
{
    if (!usb_listed() || umount(board_path("/mnt/usb").c_str()) != 0)
        return kMountFailed;
    std::string table = mount_table();
    const size_t at = table.find(std::string(kUsbLine) + "\n");
    if (at != std::string::npos)
        table.erase(at, sizeof kUsbLine);
    write_table(table);
    return 0;
}

} // namespace

int board_system(const char *cmd)
{
    if (cmd)
        log_command(cmd);
    // Fuzz runs log what they would run and run nothing.
    if (const char *dry = getenv("VMB_SHELL_DRY"); dry && *dry == '1')
        return 0;
    if (cmd && std::strcmp(cmd, "mount -t vfat /dev/sda /mnt/usb") == 0)
        return usb_mount();
    // The bench's stick has no partition table.
    if (cmd && std::strcmp(cmd, "mount -t vfat /dev/sda1 /mnt/usb") == 0)
        return kMountFailed;
    if (cmd && std::strcmp(cmd, "umount /mnt/usb") == 0)
        return usb_umount();
    return system(cmd);
}
