// GPIO and boot-environment devices, LED patterns, watchdog line, timed
// service of a registered board, the link hook and the reboot routine.
#include "control/devices.h"
#include "control/devstate.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/bootenv.h"
#include "board/gpio.h"
#include "board/hotpath.h"
#include "board/reboot.h"
#include "control/idleticks.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/registration.h"
#include "control/startup.h"
#include "control/upper.h"
#include "runtime/config.h"
#include "runtime/print.h"

namespace {
// Static storage zeroes the members that DevState gives no initial value, so every LED counter
// starts at 0 and the first tick raises it to 1, the first phase of its pattern.
VMB_TICK_STATE DevState s_dev;
}

VMB_TICK_PATH DevState &dev_state() { return s_dev; }
i32 bootenv_fd() { return s_dev.bootenv_fd; }
VMB_TICK_PATH u32 link_status() { return s_dev.link_status; }
void note_link_status(u32 up) { s_dev.link_status = up; }
u8 take_svc_switch()
{
    s_dev.svc_switch = read_svc_switch();
    return s_dev.svc_switch;
}
// An on request also arms led_once_flag. When the order is later withdrawn, timed_led_service
// finds req_led_flash at 0 and the flag still set, and puts the two LEDs out.
void led_flash_request(bool on)
{
    if (on)
        s_dev.led_once_flag = 1;
    s_dev.req_led_flash = on ? 1 : 0;
}
// Clearing stop_reg_flash makes the next registered tick run the reset of all LEDs again.
void reset_flash_counts()
{
    s_dev.s1_flash_count = 0;
    s_dev.stop_reg_flash = 0;
    s_dev.reg_flash_count = 0;
}

void _InitDev()
{
    s_dev.bootenv_fd = board_bootenv_open();
    if (s_dev.bootenv_fd < 0)
        mt_printf("BootEnv device file open fail! err=%d\r\n", s_dev.bootenv_fd);
}

void all_led_off()
{
    gpio_request(GPIO_PLAY_LED_OFF);
    gpio_request(GPIO_REC_LED_OFF);
    gpio_request(GPIO_STATUS_LED_OFF);
    gpio_request(GPIO_MEM_LED_OFF);
}

void play_record_led_off()
{
    if (s_dev.req_led_flash) {
        gpio_request(GPIO_PLAY_LED_OFF);
        gpio_request(GPIO_REC_LED_OFF);
    }
}

// LED requests are sent where a pattern changes phase; in between the LEDs
// keep their state.
VMB_TICK_PATH void timed_led_service()
{
    // The counter is raised before it is tested: 1 lights both LEDs, 51 puts them out, and 101 is
    // stored as 0. A round is therefore 101 ticks, and the next tick lights them again.
    if (s_dev.req_led_flash) {
        s_dev.led_flash_cnt++;
        if (s_dev.led_flash_cnt == 1) {
            gpio_request(GPIO_PLAY_LED_ON);
            gpio_request(GPIO_REC_LED_ON);
        } else if (s_dev.led_flash_cnt == 51) {
            gpio_request(GPIO_PLAY_LED_OFF);
            gpio_request(GPIO_REC_LED_OFF);
        } else if (s_dev.led_flash_cnt > 100) {
            s_dev.led_flash_cnt = 0;
        }
    } else if (s_dev.led_once_flag == 1) {
        // This runs on one tick only, since it clears its own flag. Zeroing the counter lets the
        // next flash order begin with the lit phase.
        gpio_request(GPIO_PLAY_LED_OFF);
        gpio_request(GPIO_REC_LED_OFF);
        s_dev.led_once_flag = 0;
        s_dev.led_flash_cnt = 0;
    }
}

// Must follow the phases of timed_led_service, or the main loop sleeps through an LED change. With
// the counter at 10 the next request is 41 ticks away, at 51; with it at 60 it is 42 away, through
// the wrap to 0 and on to 1.
VMB_TICK_PATH u32 timed_led_service_due()
{
    if (s_dev.req_led_flash)
        return ticks_to_phase(s_dev.led_flash_cnt, 101, {1, 51});
    return s_dev.led_once_flag == 1 ? 1 : TICKS_NONE;
}

// n must stay below the due value, so that no LED request lies within the skipped ticks. From 60,
// a skip of 41 gives 101 mod 101, the same 0 that single ticks would leave.
VMB_TICK_PATH void timed_led_service_skip(u32 n)
{
    if (s_dev.req_led_flash)
        s_dev.led_flash_cnt = static_cast<u8>(ticks_phase_after(s_dev.led_flash_cnt, 101, n));
}

VMB_TICK_PATH void s1_led_control()
{
    if (!(registered())) {
        // Not registered: the four LEDs chase each other, 101 ticks a round.
        s_dev.reg_flash_count++;
        // Each of the four phases puts out the LED of the phase before and lights the next one. At
        // 101 the counter becomes 0, so the values left between ticks are 0 to 100, as the cycle
        // of 101 in the due and skip functions expects.
        switch (s_dev.reg_flash_count) {
        case 1:
            gpio_request(GPIO_REC_LED_OFF);
            gpio_request(GPIO_STATUS_LED_ON);
            break;
        case 26:
            gpio_request(GPIO_STATUS_LED_OFF);
            gpio_request(GPIO_MEM_LED_ON);
            break;
        case 51:
            gpio_request(GPIO_MEM_LED_OFF);
            gpio_request(GPIO_PLAY_LED_ON);
            break;
        case 76:
            gpio_request(GPIO_PLAY_LED_OFF);
            gpio_request(GPIO_REC_LED_ON);
            break;
        default:
            if (s_dev.reg_flash_count > 100)
                s_dev.reg_flash_count = 0;
            break;
        }
        return;
    }

    // Registered: one reset of all LEDs, then the status LED blinks.
    if (!s_dev.stop_reg_flash) {
        all_led_off();
        s_dev.stop_reg_flash = 1;
        // The hook is optional. It is called after all LEDs were switched off, so an LED it lights
        // is not put out again by this reset.
        if (g_ctlUpper.mem_led_check)
            g_ctlUpper.mem_led_check();
    }
    s_dev.s1_flash_count++;
    if (s_dev.s1_flash_count == 1)
        gpio_request(GPIO_STATUS_LED_ON);
    else if (s_dev.s1_flash_count == 26)
        gpio_request(GPIO_STATUS_LED_OFF);
    else if (s_dev.s1_flash_count > 50)
        s_dev.s1_flash_count = 0;
}

// Covers the three cases of s1_led_control: the chase, the pending reset, which is due on the
// coming tick, and the blink with its cycle of 51. A changed phase there must be changed here too.
VMB_TICK_PATH u32 s1_led_control_due()
{
    if (!(registered()))
        return ticks_to_phase(s_dev.reg_flash_count, 101, {1, 26, 51, 76});
    if (!s_dev.stop_reg_flash)
        return 1;
    return ticks_to_phase(s_dev.s1_flash_count, 51, {1, 26});
}

VMB_TICK_PATH void s1_led_control_skip(u32 n)
{
    if (!(registered()))
        s_dev.reg_flash_count = static_cast<u8>(ticks_phase_after(s_dev.reg_flash_count, 101, n));
    else
        s_dev.s1_flash_count = static_cast<u8>(ticks_phase_after(s_dev.s1_flash_count, 51, n));
}

VMB_TICK_PATH u8 read_svc_switch()
{
    return static_cast<u8>(gpio_request(GPIO_SVC_SWITCH) & 0xFF);
}

// An event goes out only when the switch reads exactly 1. Its one data byte is the value just
// kept, and it is sent with the call id of slot 0.
void check_svc_switch()
{
    s_dev.svc_switch = read_svc_switch();
    if (s_dev.svc_switch == 1)
        orz_send_event_to_kesp(0, KLP_EVT_SVC_SWITCH, 1, &s_dev.svc_switch);
}

u8 get_board_issue()
{
    return static_cast<u8>(gpio_request(GPIO_BOARD_ISSUE) & 0xFF);
}

u8 read_board_issue()
{
    u8 issue = get_board_issue();
    mt_printf("\r\n Board Issue     : %d\r\n", issue);
    return issue;
}

void msleep(u32 ms)
{
    if (ms == 0)
        return;
    // The two fields are split because tv_nsec must stay below one second: 1500 ms becomes 1 s and
    // 500000000 ns.
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // For a relative sleep, an interrupted call writes the time still left into its last argument.
    // Passing t for both makes the next round sleep only the rest, so signals do not lengthen the
    // wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, &t) == EINTR) {
    }
}

void vdl_initProcFault()
{
    // The board stays in fault with the watchdog off: the console's guard
    // must not pulse in the stalled loop's place either.
    set_watchdog_switch(0);
    gpio_request(GPIO_WDT_OFF);
    // The loop has no exit. The LEDs change every 500 ms, and the warning is printed on even
    // steps, about once a second.
    for (u32 step = 0;; step++) {
        if ((step & 1) == 0) {
            gpio_request(GPIO_STATUS_LED_OFF);
            gpio_request(GPIO_MEM_LED_OFF);
            gpio_request(GPIO_PLAY_LED_OFF);
            gpio_request(GPIO_REC_LED_OFF);
            mt_printf(" #### WARNNING, DSP IS IN DOWN STATE!!! CHECK BOARD!!! ####\r\n");
        } else {
            gpio_request(GPIO_STATUS_LED_ON);
            gpio_request(GPIO_MEM_LED_ON);
            gpio_request(GPIO_PLAY_LED_ON);
            gpio_request(GPIO_REC_LED_ON);
        }
        msleep(500);
    }
}

void reset_gw(const char *reason)
{
    if (!reason)
        reason = "";
    time_t now = time(nullptr);
    char ct[32] = {0};
    ctime_r(&now, ct);

    // The store keeps values of at most 99 characters; a longer history
    // text is cut so that the entry is still written.
    char history[100];
    // ctime_r ends its text with a newline; the precision of 24 leaves it out. With the two spaces
    // that is 26 characters, so at most 73 of the reason fit.
    snprintf(history, sizeof history, "%.24s  %s", ct, reason);
    mt_printf("  Current Time : %-24s", ct);

    char cnt[8] = {0};
    int n;
    if (ConfigGetParam("RESET_CNT", cnt, sizeof cnt) == 0) {
        mt_printf("   Reset Count :  %s\r\n", cnt);
        // Only the second character of the stored count is used. "03" gives n = 3: the entry goes
        // to RESET_04 and the next count is "04". From "04" it goes to RESET_05 and the count
        // returns to "00", so five entries are used in turn.
        n = cnt[1] - '0';
    } else {
        mt_printf("   Reset Count :  00 \r\n");
        n = 0;
    }
    if (n > 4)
        n = 0;
    // A character below '0' makes n negative; then neither the entry nor the count is written, and
    // the reset still goes on.
    if (n >= 0) {
        char key[16];
        snprintf(key, sizeof key, "RESET_%02d", n + 1);
        ConfigSetParam(key, history);
        char next[4];
        snprintf(next, sizeof next, "%02d", n == 4 ? 0 : n + 1);
        ConfigSetParam("RESET_CNT", next);
    }
    // Has to come before the reboot request, after which this routine does nothing but sleep.
    ConfigCommit();

    watchdog_pulse(1);
    mt_printf("\r\n%06ld P] reset_gw called[%s]!!\n", static_cast<long>(timer_ticks()), reason);
    set_watchdog_switch(0);

    for (int i = 0; i < 14; i++)
        msleep(100);
    // The request is repeated until it returns 0. After that the thread sleeps for good, because
    // the function is declared never to return.
    for (;;) {
        mt_printf("RB_AUTOBOOT\r\n");
        if (board_reboot_request() == 0)
            for (;;)
                msleep(100);
    }
}

// The number is stored high byte first: 01 02 gives 258. The buffer must hold at least six bytes.
u16 find_msg_num(const u8 *buffer)
{
    return static_cast<u16>((buffer[4] << 8) | buffer[5]);
}
