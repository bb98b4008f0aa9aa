// Board device nodes: mknod.
#include "board/devnode.h"
#include "board/paths.h"

#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>

int board_mknod(const char *path, bool block, unsigned major, unsigned minor)
{
    const std::string p = board_path(path);
    // mknod fails with EEXIST on an existing path, so the old entry goes first. Its absence is no
    // error.
    remove(p.c_str());
    if (mknod(p.c_str(), (block ? S_IFBLK : S_IFCHR) | 0777, makedev(major, minor)) != 0)
        return -1;
    // The umask cuts the mode given to mknod; chmod sets the full 0777.
    return chmod(p.c_str(), 0777);
}
