// Fault injection points of the bench. On the board they cost nothing.
//
// On the bench, SIGUSR2 to the board process toggles a stall: while it is
// on, a thread that passes the point named by the environment variable
// VMB_FAULT_POINT (default "main") sleeps there until the next SIGUSR2.
// Tests use it to stop the main loop and watch the watchdog take over.
#pragma once

void board_fault_point(const char *name);
