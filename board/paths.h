// Every absolute board path ("/home/config1", "/dev/ttyS0", ...) goes through
// board_path(): on the board the root is "/", on the bench it is the board
// root directory given by VMB_BOARD_ROOT. Resolve once, when a file is opened.
#pragma once
#include <string>
#include <string_view>

// The board root without a trailing slash ("" on the board).
const std::string &board_root();

// Maps an absolute board path to the path on this machine.
std::string board_path(std::string_view abs_path);

// For tests: sets the root before anything resolved a path.
void board_set_root(std::string_view root);
