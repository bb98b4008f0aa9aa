#include "board/faults.h"

void board_fault_point(const char *) {}
