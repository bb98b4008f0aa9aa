/*
 * Keeps the one GPIO descriptor and drives the watchdog line through it. gpio_open must succeed
 * first, since until then gpio_request answers -1 without reaching the device.
 */
#include "runtime/gpio.h"

#include "board/gpio.h"
#include "board/hotpath.h"
#include "runtime/print.h"
#include "runtime/ticks.h"

VMB_TICK_STATE static i32 devgpio = -1;

i32 gpio_fd() { return devgpio; }
VMB_TICK_STATE static u32 g_tmp;

u32 watchdog_pulses() { return g_tmp; }
void set_watchdog_pulses(u32 count) { g_tmp = count; }

int gpio_open()
{
    devgpio = board_gpio_open();
    if (devgpio < 0) {
        mt_printf("GPIO device file open fail !!!\r\n");
        return -1;
    }
    return 0;
}

VMB_TICK_PATH int gpio_request(u32 request)
{
    if (devgpio < 0)
        return -1;
    return board_gpio_ioctl(devgpio, request);
}

VMB_TICK_PATH void watchdog_pulse(u8 force)
{
    // Force skips both the switch and the five-second grid.
    if (force || (second_ticks() % 5 == 0 && watchdog_switch())) {
        g_tmp++;
        // Odd counts request low and even ones high, so successive pulses alternate: from 0 the
        // first is low, the second high.
        gpio_request((g_tmp & 1) ? GPIO_WDT_LOW : GPIO_WDT_HIGH);
    }
}

int watchdog_disable()
{
    set_watchdog_switch(0);
    return gpio_request(GPIO_WDT_OFF);
}

int watchdog_enable()
{
    set_watchdog_switch(1);
    return gpio_request(GPIO_WDT_ON);
}

void watchdog_high()
{
    mt_printf("watchdog_high\r\n");
    // With the switch off, unforced pulses leave the line as set.
    set_watchdog_switch(0);
    gpio_request(GPIO_WDT_HIGH);
}

void uart_watchdog_high()
{
    gpio_request(GPIO_WDT_HIGH);
}

void uart_watchdog_low()
{
    gpio_request(GPIO_WDT_LOW);
}
