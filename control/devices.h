// Board devices: GPIO (LEDs, watchdog line, service switch, board issue),
// boot-environment descriptor, timed service of a registered board, link
// hook, millisecond sleep and the one reboot routine.
#pragma once
#include "board/types.h"
#include "runtime/gpio.h"

extern i32 devBootEnv;
extern u32 g_LinkStatus;
extern u8 svc_switch;
extern u8 reg_flash_count;
extern u8 s1_flash_count;
extern u8 stop_reg_flash;
extern u8 req_led_flash;
extern u8 led_once_flag;
extern u8 led_flash_cnt;
// The older build's learned router MAC and a zero byte: its timed service
// watches it, its voice-path orders learn it (set_route_hwaddr).
extern u8 g_oRouterMacAddr[7];

void _InitGpio();
void _InitDev();
void all_led_off();
void play_record_led_off();
void timed_led_service();
void s1_led_control();
// Ticks that only count (control/idleticks.h) of the LED patterns and of
// the timed service.
u32 timed_led_service_due();
void timed_led_service_skip(u32 n);
u32 s1_led_control_due();
void s1_led_control_skip(u32 n);
u32 timed_service_due();
void timed_service_skip(u32 n);
u8 read_svc_switch();
void check_svc_switch();
u8 read_board_issue();
// The board issue from the GPIO device, without the console line.
u8 get_board_issue();
void timed_service();
// The step of timed_service that is one program's own (its own file):
// none in the main build, the router-MAC watch in the older one.
void timed_service_own();
// In how many ticks it next does more than nothing (control/idleticks.h).
u32 timed_service_own_due();
void msleep(u32 ms);
[[noreturn]] void vdl_initProcFault();
[[noreturn]] void reset_gw(const char *reason);
u16 find_msg_num(const u8 *buffer);

