#include "board/paths.h"
#include "board/relay.h"

std::string board_relay_file(const char *name) { return board_path(std::string("/proc/driver/") + name); }
