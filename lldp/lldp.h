// LLDP agent on the Ethernet port "eth0": what the rest of the board
// calls (start-up, console, web pages).
#pragma once
#include "board/types.h"

// Non-zero while the agent runs ("LLDP_CTRL_LAN1"), and while LLDP-MED
// TLVs are sent and received policies applied ("LLDP_MEDCTRL_LAN1").
// Single bytes written by the console, the web pages and the start.
extern u8 g_ucLLDPEnable;
extern u8 g_ucLLDPMEDEnable;

// Starts the agent; 0 when it runs.
int LLDPService();
// The value of the LLDP page variable name into out (128 bytes, cleared
// first); the length of the text.
int get_lldp_http_value(char *out, const char *name);
