// Board-level orders of the call server: status, LED flash and the small
// board operations the console and workers call.
#pragma once
#include "board/types.h"

#include <sys/types.h>

extern u16 g_nation;

// Builds the board status element list into out (188 bytes); its length.
u16 build_vstatus_msg(u8 *out);
// Elements after the service switch (none in the older build); their length.
u32 vstatus_tail(u8 *out);
void send_vstatus_msg();
void process_led_flash(u8 on);
u8 how_many_idle_ch();

extern u8 g_CabinetCheck;   // PSU cabinet check of the board attributes
extern u8 g_base_codec;
extern u8 g_711_packet;
extern u8 g_cxcodec_packet;
extern u8 g_permis;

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
