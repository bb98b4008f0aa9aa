/*
 * Lets an environment variable shorten a time when a board root is set; text without digits reads
 * as 0.
 */
#include "runtime/benchtime.h"

#include "board/paths.h"

#include <cstdlib>

u32 bench_shortened(const char *env, u32 least, u32 board)
{
    if (board_root().empty())
        return board;
    const char *e = getenv(env);
    const long n = e ? strtol(e, nullptr, 10) : long(board);
    return n >= long(least) && n <= long(board) ? u32(n) : board;
}
