// Board-level orders of the call server: status, LED flash and the small
// board operations the console and workers call.
#pragma once
#include "board/types.h"

extern u16 g_wlocal_rtpport[8];   // network byte order
extern u16 g_nation;

// Builds the board status element list into out (188 bytes); its length.
u16 build_vstatus_msg(u8 *out);
void send_vstatus_msg();
void process_led_flash(u8 on);
u8 how_many_idle_ch();
