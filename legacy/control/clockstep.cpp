// The older build sets the system clock alone: no offset is kept.
#include "control/boardorders.h"

void board_clock_stepped(i32) {}
