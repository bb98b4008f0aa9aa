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
