/*
 * The board keeps no tick figures, so this call does nothing.
 */
#include "board/ticks.h"
#include "board/hotpath.h"

VMB_TICK_PATH void board_tick_started(i64) {}
