/*
 * Board side of the fault points: no stall, no refused thread, no added delay and no crash file.
 */
#include "board/faults.h"
#include "board/hotpath.h"

VMB_TICK_PATH void board_fault_point(const char *) {}
bool board_fault_thread_refused(const char *) { return false; }
unsigned board_fault_slow_write_ms() { return 0; }
void board_crash_prepare() {}
int board_crash_open() { return -1; }
