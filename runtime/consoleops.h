// The maintenance console above this floor, as the console start-up and
// the line drivers need it. apps/ binds it before the board starts; an
// unbound entry does nothing and answers 0.
#pragma once
#include "board/types.h"

struct uart_console_ops {
    int (*initialize)(u32);       // MNT_Initialize: the console's queues and threads
    int (*map_memory)();          // BULS_Initialize
    void (*ipcfg_initialize)();   // uart_IPCFG_Initialize
    u32 (*in_maintenance)();      // mnt_getInMaintenance: an operator is logged in
    u32 (*log_state)();           // mnt_IsLogState: a login attempt runs
};
// Bound by the program (apps/) on the main thread at start-up, before the
// lines run; unbound, the lines see no console.
extern uart_console_ops g_uartConsole;

inline u32 uart_InMaintenance() { return g_uartConsole.in_maintenance ? g_uartConsole.in_maintenance() : 0; }
inline u32 uart_LogState() { return g_uartConsole.log_state ? g_uartConsole.log_state() : 0; }
