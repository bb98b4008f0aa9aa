// Fault injection points of the bench. On the board they cost nothing.
//
// On the bench, SIGUSR2 to the board process toggles a stall: while it is
// on, a thread that passes the point named by the environment variable
// VMB_FAULT_POINT (default "main") sleeps there until the next SIGUSR2.
// Tests use it to stop the main loop and watch the watchdog take over.
// With VMB_FAULT_STALL_AT_START set the stall is on from the program's
// start (the point "startup" holds the start-up before its last step).
//
// VMB_FAULT_THREAD=NAME[:COUNT] makes the bench refuse the first COUNT
// (default: every) starts of the thread NAME, as a system out of threads
// or memory would.
#pragma once

void board_fault_point(const char *name);
// True when this start of the thread `name` is to fail.
bool board_fault_thread_refused(const char *name);

// VMB_FAULT_SLOW_WRITE=MS makes every voice block write of the record path
// take MS milliseconds longer on the bench (a slow NAND); 0 on the board.
unsigned board_fault_slow_write_ms();

// The crash report of a fatal signal, for the bench launcher to put into the
// fault log as the board's kernel does: board_crash_prepare resolves where
// it goes (outside any signal handler); board_crash_open, from a signal
// handler, opens it with the faulting thread's line written, or gives -1
// (always on the board, whose kernel writes the record itself).
void board_crash_prepare();
int board_crash_open();
