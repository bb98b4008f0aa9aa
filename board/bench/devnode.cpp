// Bench device nodes: recorded, with an empty file in the node's place.
#include "board/devnode.h"
#include "board/paths.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Clears the node's place under the board root, puts the file there and logs type, numbers and the
// path as the caller gave it. Returns -1 when the file or the log cannot be opened.
int board_mknod(const char *path, bool block, unsigned major, unsigned minor)
{
    const std::string p = board_path(path);
    remove(p.c_str());
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    if (fd < 0)
        return -1;
    close(fd);
    // The umask can cut the mode given to open; chmod sets it in full.
    chmod(p.c_str(), 0777);
    mkdir(board_path("/var").c_str(), 0755);
    mkdir(board_path("/var/bench").c_str(), 0755);
    FILE *log = fopen(board_path("/var/bench/devnodes").c_str(), "ae");
    if (!log)
        return -1;
    fprintf(log, "%c %u %u %s\n", block ? 'b' : 'c', major, minor, path);
    fclose(log);
    return 0;
}
