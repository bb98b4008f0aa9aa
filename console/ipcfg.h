// The IP configuration wizard ("nr set"), the network view, the factory
// settings and the fault test.
#pragma once
#include "board/types.h"
#include "console/console.h"
#include "console/par.h"

// 0 off; 1 mode; 2 DHCP; 3 address; 4 gateway; 5 mask; 6 call server;
// 7 VLAN tag; 8 priority tag; 9 save or cancel. Only the shell thread
// writes and reads it.
extern i32 ipcfg_state;
// The wizard's rules for the shell's line editor.
extern const par_wizard g_ipcfgWizard;

void uart_IPCFG_Initialize();
void uart_ConfigureSetting();
// 0 refuse c; 1 take and echo it; 2 c was a whole answer, acted on.
u8 uart_IPCFG_Check(u8 c);
// One answer: word 0 of the block; a word 0 starting with LF keeps the value.
void uart_IPCFG_ProcessCharacters(par_args *block);
// Asks the pending question again (a new login's shell).
void uart_IPCFG_ShowQuestion();
void uart_NRDisplay();
void uart_FactorySetting();
void uart_FaultTest(par_args *block);
