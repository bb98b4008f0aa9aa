// The board's GPIO device (LEDs, watchdog line, service switch, board
// issue) and the watchdog pulse. It stands on this floor because the
// console's watchdog guard pulses the watchdog as well as the main loop.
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

// The GPIO device as gpio_open opened it, -1 before.
i32 gpio_fd();
// Watchdog pulses so far (the main thread's, and the guard's while the
// loop stalls); the set form puts back a saved count.
u32 watchdog_pulses();
void set_watchdog_pulses(u32 count);
// 1 while the watchdog is pulsed: the start-up and the console's watchdog
// commands set it; the main loop and the console's guard read it. It lives
// in the record of shared values (runtime/values.cpp).
u8 watchdog_switch();
void set_watchdog_switch(u8 on);

// Opens the GPIO device; -1 (and a console line) when it cannot be opened.
int gpio_open();
int gpio_request(u32 request);   // one request on devgpio, its result
void watchdog_pulse(u8 force);
int watchdog_disable();
int watchdog_enable();
void watchdog_high();
void uart_watchdog_high();
void uart_watchdog_low();
