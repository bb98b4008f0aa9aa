/*
 * Hands the command to the C library's system() and returns its status unchanged.
 */
#include "board/shell.h"

#include <cstdlib>

int board_system(const char *cmd) { return system(cmd); }
