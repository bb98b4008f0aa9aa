// Board-level orders of the call server: status, LED flash and the small
// board operations the console and workers call.
#pragma once
#include "board/types.h"

#include <sys/types.h>

// Nation code of the call-id set (element 18, low byte first).
u16 nation();
void note_nation(u16 code);

// Builds the board status element list into out (188 bytes); its length.
u16 build_vstatus_msg(u8 *out);
// Elements after the service switch (none in the older build); their length.
u32 vstatus_tail(u8 *out);
void send_vstatus_msg();
void process_led_flash(u8 on);
u8 how_many_idle_ch();

// What the call server's board orders set, on the main loop: the PSU
// cabinet check of the board attributes (the console's PSU monitor also
// switches it), the base codec and the packet times in ms of G.711 and of
// the compressed codec, and the mail sender's permis mode.
u8 cabinet_check();
void set_cabinet_check(u8 on);
u8 base_codec();
u8 g711_packet_ms();
u8 cx_packet_ms();
void set_packet_times(u8 g711, u8 cx);
u8 permis_mode();
void set_permis_mode(u8 on);

void send_prompt_version_event();
int Send_CabinetCheck_Msg(u32 n, const u8 *data);
void set_board_attributes(u8 *elements, u16 length);
int setSystemTime(const u8 time[7]);
// The system clock set to now; then each build's own step with the
// seconds it moved (clockstep.cpp).
void set_board_clock(time_t now);
void board_clock_stepped(i32 seconds);
void set_systemUptime(const u8 time[7]);
void SetDiffServCodePointAll(u8 dscp);
int parse_kest_info(u16 length, u8 *elements);
void change_cm_mac(u8 slot, u8 *elements, u16 length);
void Cmd_Stat_Req(u8 slot, u8 *elements, u16 length);
void Cmd_Line_Control(u8 slot, u8 *elements, u16 length);
int rumo_cctest();
void show_geo_info();
// Console "permis": toggles g_permis and names the chosen sender domain.
void change_sender_domain();
int config_upgrade(u8 *elements, u16 length, u8 commitFirst);
