#include "board/ticks.h"

void board_tick_started(i64) {}
