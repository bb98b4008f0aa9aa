/*
 * Asks statfs about the file system behind a board path; on failure the outputs stay untouched.
 */
#include "board/freespace.h"
#include "board/paths.h"

#include <sys/vfs.h>

bool board_fs_space(const char *abs_dir, u64 *blocks, u64 *block_size)
{
    struct statfs st;
    if (statfs(board_path(abs_dir).c_str(), &st) != 0) return false;
    *blocks = st.f_bavail;
    *block_size = st.f_bsize;
    return true;
}
