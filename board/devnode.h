// Device nodes that an installed pack creates under /dev.
#pragma once

// Creates the node at the board path (removing what was there) with mode
// 0777: a block device when block, else a character device. 0, or -1 with
// errno. On the bench the node is recorded, one line each, in
// board_path("/var/bench/devnodes") as "b|c MAJOR MINOR PATH", and an empty
// file stands for it.
int board_mknod(const char *path, bool block, unsigned major, unsigned minor);
