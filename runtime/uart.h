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
// Where the guard looks at every check (no timer, or virtual time): its
// next check after the one due at due_us, made at now_us (µs
// of the monotonic clock): 100 ms on; a check made a whole period late
// starts the grid again from now, so that late wake-ups do not run checks
// in a burst, each counting 100 ms of a stall that did not last as long.
i64 uart_GuardNextCheckUs(i64 due_us, i64 now_us);

// The same checks without a wake for each: checks are numbered from the
// guard's start at `origin_us`, one per 100 ms. The first check at or after
// `at_us`, and the checks in a row up to `now_us` that found the counter
// standing when it last changed at `changed_us`.
u32 uart_GuardFirstCheck(i64 origin_us, i64 at_us);
u32 uart_GuardStalledChecks(i64 origin_us, i64 now_us, i64 changed_us);
// Told by the counter's writer at each change: the guard's timer moves to
// the first check that could find it standing.
void uart_GuardFollow(i64 changed_us);
