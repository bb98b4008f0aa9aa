// Board devices: GPIO (LEDs, watchdog line, service switch, board issue),
// boot-environment descriptor, timed service of a registered board, link
// hook, millisecond sleep and the one reboot routine.
#pragma once
#include "board/types.h"

// GPIO requests on devgpio (argument always 0).
enum {
    GPIO_INIT = 80,
    GPIO_SVC_SWITCH = 81,
    GPIO_WDT_HIGH = 82,
    GPIO_WDT_LOW = 83,
    GPIO_WDT_OFF = 84,
    GPIO_WDT_ON = 85,
    GPIO_REC_LED_ON = 86,
    GPIO_REC_LED_OFF = 87,
    GPIO_PLAY_LED_ON = 88,
    GPIO_PLAY_LED_OFF = 89,
    GPIO_MEM_LED_ON = 90,
    GPIO_MEM_LED_OFF = 91,
    GPIO_STATUS_LED_ON = 92,
    GPIO_STATUS_LED_OFF = 93,
    GPIO_BOARD_ISSUE = 94,
};

extern i32 devgpio;
extern i32 devBootEnv;
extern u8 g_watchdog;
extern u32 g_tmp;
extern u32 g_LinkStatus;
extern u8 svc_switch;
extern u8 reg_flash_count;
extern u8 s1_flash_count;
extern u8 stop_reg_flash;
extern u8 req_led_flash;
extern u8 led_once_flag;
extern u8 led_flash_cnt;

void _InitGpio();
void _InitDev();
int gpio_request(u32 request);   // one request on devgpio, its result
void all_led_off();
void play_record_led_off();
void timed_led_service();
void s1_led_control();
void watchdog_pulse(u8 force);
int watchdog_disable();
int watchdog_enable();
void watchdog_high();
void uart_watchdog_high();
void uart_watchdog_low();
u8 read_svc_switch();
void check_svc_switch();
u8 read_board_issue();
void timed_service();
void msleep(u32 ms);
[[noreturn]] void vdl_initProcFault();
[[noreturn]] void reset_gw(const char *reason);
u16 find_msg_num(const u8 *buffer);

