// Bench shell: runs the command and keeps a log of what the board ran.
#include "board/shell.h"
#include "board/paths.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

int board_system(const char *cmd)
{
    if (cmd) {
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
    // Fuzz runs log what they would run and run nothing.
    if (const char *dry = getenv("VMB_SHELL_DRY"); dry && *dry == '1')
        return 0;
    return system(cmd);
}
