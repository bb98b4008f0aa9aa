// Bench file-system space: statfs, unless the bench's table names the
// directory.
#include "board/freespace.h"
#include "board/paths.h"

#include <cstdio>
#include <cstring>
#include <sys/vfs.h>

// Searches the table for the directory's board path, before any mapping to the board root, and
// takes its figure as 1024-byte blocks. Without a table or a matching line, statfs decides; if
// that fails, the outputs stay untouched.
bool board_fs_space(const char *abs_dir, u64 *blocks, u64 *block_size)
{
    if (FILE *f = fopen(board_path("/var/bench/freekb").c_str(), "re")) {
        char line[256], dir[200];
        unsigned long long kb = 0;
        bool found = false;
        // The width 199 leaves room for the NUL in dir.
        while (!found && fgets(line, sizeof line, f))
            found = sscanf(line, "%199s %llu", dir, &kb) == 2 && std::strcmp(dir, abs_dir) == 0;
        fclose(f);
        if (found) {
            *blocks = kb;
            *block_size = 1024;
            return true;
        }
    }
    struct statfs st;
    if (statfs(board_path(abs_dir).c_str(), &st) != 0) return false;
    *blocks = st.f_bavail;
    *block_size = st.f_bsize;
    return true;
}
