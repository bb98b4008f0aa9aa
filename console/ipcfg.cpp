// The IP configuration wizard. Until its questions are built the wizard
// never starts and its commands print nothing.
#include "console/ipcfg.h"

i32 ipcfg_state = 0;

static i32 ipcfg_current() { return ipcfg_state; }

const par_wizard g_ipcfgWizard = {ipcfg_current, uart_IPCFG_Check};

void uart_IPCFG_Initialize() { ipcfg_state = 0; }
void uart_ConfigureSetting() {}
u8 uart_IPCFG_Check(u8) { return 1; }
void uart_IPCFG_ProcessCharacters(par_args *) {}
void uart_IPCFG_ShowQuestion() {}
void uart_NRDisplay() {}
void uart_FactorySetting() {}
void uart_FaultTest(par_args *) {}
