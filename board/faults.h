// Fault injection points of the bench. On the board they cost nothing.
//
// On the bench, SIGUSR2 to the board process toggles a stall: while it is
// on, a thread that passes the point named by the environment variable
// VMB_FAULT_POINT (default "main") sleeps there until the next SIGUSR2.
// Tests use it to stop the main loop and watch the watchdog take over.
//
// VMB_FAULT_THREAD=NAME[:COUNT] makes the bench refuse the first COUNT
// (default: every) starts of the thread NAME, as a system out of threads
// or memory would.
#pragma once

void board_fault_point(const char *name);
// True when this start of the thread `name` is to fail.
bool board_fault_thread_refused(const char *name);
