// The IP configuration wizard ("nr set"), the network view, the factory
// settings and the fault test.
#pragma once
#include "board/types.h"
#include "console/console.h"
#include "console/par.h"

// The wizard's step: 0 off; 1 mode; 2 DHCP; 3 address; 4 gateway; 5 mask;
// 6 call server; 7 VLAN tag; 8 priority tag; 9 save or cancel. Only the
// shell thread writes and reads it.
i32 ipcfg_step();
void ipcfg_set_state(i32 state);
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
// The summary before the last question.
void uart_print_ipcfg();
// Stores the answers, writes the boot environment and reboots.
[[noreturn]] void uart_IPCFG_SaveReset();
// 1 for a dotted address (four decimal octets) other than 255.255.255.255.
int uart_check_ipaddr(const char *text);
// 1 "del" (any case); 2 a number within 0..4094 / 0..7 of at most 31
// digits; else 0.
int uart_check_vlanid(const char *text);
int uart_check_ptag(const char *text);
void uart_NRDisplay();
void uart_FactorySetting();
// Stores the factory network settings, clears the store and reboots.
[[noreturn]] void set_default_and_display();
void uart_FaultTest(par_args *block);
void fault_testA();
void fault_testB();
void fault_testC();
