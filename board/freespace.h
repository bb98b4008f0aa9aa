// Free space of the file system that holds a directory.
#pragma once
#include "board/types.h"

// Blocks available to unprivileged users and the block size of the file
// system of board path abs_dir; false when it cannot be queried.
//
// On the bench a line "<board path> <KB>" of board_path("/var/bench/freekb")
// for that exact directory, read at each call, gives the answer instead
// (KB blocks of 1,024 bytes), so tests change a volume's space while the
// board runs.
bool board_fs_space(const char *abs_dir, u64 *blocks, u64 *block_size);
