// IP configuration wizard of the console.
#include "console/console.h"

void uart_IPCFG_Initialize() {}
