// Shell commands (interface and route set-up, USB mounting, file modes).
#pragma once

// Runs the command through the shell as system() does, with its result.
// On the bench each command is also appended, one line each, to
// board_path("/var/bench/shell.log").
int board_system(const char *cmd);
