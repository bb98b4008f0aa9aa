// Console start-up: the watchdog guard thread, which starts the console's
// start-up task and then covers a stalled main loop for a few seconds.
#pragma once
#include "board/types.h"

#include <atomic>
#include <pthread.h>
#include <semaphore.h>

// Starts _UartThreadTcpTrace; the thread creation's result.
int UartInit();
void *_UartThreadTcpTrace(void *);
void *Init_Task(void *);
// Block until the console start-up is complete / the second start event.
int WaitTaskStartEventNormal();
int WaitTaskStartEvent();

// One check of the guard, made every 100 ms: pulses the watchdog in the
// main loop's place while its tick counter stands still, for at most 49
// checks in a row. Returns 1 when it pulsed.
struct uart_guard_state {
    u32 last_ticks = 0;
    u32 stall = 0;
};
int uart_GuardCheck(uart_guard_state *state);
// The guard's next check after the one due at due_us, made at now_us (µs
// of the monotonic clock): 100 ms on; a check made a whole period late
// starts the grid again from now, so that late wake-ups do not run checks
// in a burst, each counting 100 ms of a stall that did not last as long.
i64 uart_GuardNextCheckUs(i64 due_us, i64 now_us);
