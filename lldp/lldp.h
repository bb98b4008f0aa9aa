// LLDP agent on the Ethernet port "eth0": what the rest of the board
// calls (start-up, console, web pages).
#pragma once
#include "board/types.h"

// Non-zero while the agent runs ("LLDP_CTRL_LAN1"), and while LLDP-MED
// TLVs are sent and received policies applied ("LLDP_MEDCTRL_LAN1").
// Single bytes written by the console, the web pages and the start.
// The agent's switches (LLDP, LLDP-MED): the console, the web pages and
// the stored values set them, the agent's thread reads them (relaxed).
u8 lldp_enabled();
u8 lldp_med_enabled();
void set_lldp_enabled(u8 on);
void set_lldp_med_enabled(u8 on);

// Start: the DSP passes LLDP frames to the host, the advertised values and
// enable flags are filled, and the agent thread is started. 0 when started.
int LLDPService();
// Starts the agent thread (after a previous one has ended) and waits 2 s;
// the thread-creation result.
int startLLDPService();
// 0 traces off, 1 on; other low bytes change nothing.
void lldptrace_onoff(u32 value);
// The value of the LLDP page variable name into out (128 bytes, cleared
// first); the length of the text.
int get_lldp_http_value(char *out, const char *name);
