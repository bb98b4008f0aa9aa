// Board devices: GPIO (LEDs, watchdog line, service switch, board issue),
// boot-environment descriptor, timed service of a registered board, link
// hook, millisecond sleep and the one reboot routine.
#pragma once
#include "board/types.h"
#include "runtime/gpio.h"

// Boot-environment device, -1 until opened.
i32 bootenv_fd();
// Ethernet link up (1) or down (0): written by the DSP library's link hook
// from its thread, read by the main loop and the console.
u32 link_status();
void note_link_status(u32 up);
// Reads the service switch and keeps what it read.
u8 take_svc_switch();
// The call server's LED flash order: on, or off (all off once it stops).
void led_flash_request(bool on);
// The registration and status LED patterns start from their first phase.
void reset_flash_counts();
// The older build's learned router MAC and a zero byte: its timed service
// watches it, its voice-path orders learn it (set_route_hwaddr), both on
// the main loop.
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

