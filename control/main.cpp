// main: start-up in its fixed order, then the main loop on the same thread;
// and the start-up failure path.
#include "control/mainloop.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board/faults.h"
#include "control/devices.h"
#include "control/restart.h"
#include "control/startup.h"
#include "control/upper.h"
#include "runtime/faultlog.h"
#include "runtime/phy.h"
#include "runtime/print.h"
#include "runtime/uart.h"
#include "runtime/wake.h"

void main_startup_failed()
{
    main_write_fallback_identity();
    // Without pulses the hardware watchdog restarts the board.
    g_watchdog = 0;
    for (;;)
        sleep(1);
}

void main_startup()
{
    setthreadname("main");
    setpriority(PRIO_PROCESS, static_cast<id_t>(getpid()), 20);

    vm_timer_ticks = 0;
    vm_tick_ms();

    _InitGpio();
    mt_printf("\r\n\r\n*************************************************************\r\n");
    watchdog_disable();
    sysupstring[0] = '\0';
    _InitDev();

    if (_InitVal() == -1)
        main_startup_failed();

    if (UartInit() != 0) {
        fputs("UartInit: console not started\r\n", stdout);
        fflush(stdout);
    }
    const ctl_upper &up = g_ctlUpper;
    if (up.dsp_init)
        up.dsp_init();
    resizefaultlog(20);
    if (up.voice_dirs)
        up.voice_dirs();
    watchdog_pulse(1);
    init_kalipprot();
    if (up.web_start)
        up.web_start();
    GW_CheckPHY();
    if (up.lldp_start)
        up.lldp_start();
    init_dual_ip_variables();
    if (up.record_thread_start)
        up.record_thread_start();
    if (up.transfer_start)
        up.transfer_start();
    if (up.mail_start && up.mail_start() == -1) {
        fputs("create smtp thread: failed!\r", stdout);
        fflush(stdout);
    }
    if (up.deletion_start && up.deletion_start() == -1) {
        fputs("create md thread: failed!\r", stdout);
        fflush(stdout);
    }
    watchdog_pulse(1);
    g_oBoardIssue = read_board_issue();
    g_main = 0;
}

// Ticks keep to a grid of absolute deadlines, so the work of a tick does
// not make the loop drift. A tick that ran a whole tick late (a handler that
// blocked) starts the grid again from now rather than running the missed
// ticks in a burst: what counts in ticks then runs as slow as it used to.
int main_loop()
{
    const i64 tick_us = static_cast<i64>(vm_tick_ms()) * 1000;
    i64 next = vm_mono_us();
    for (;;) {
        vm_timer_ticks++;
        board_fault_point("main");
        message_service();
        if (g_ctlUpper.fcd_reset_check)
            g_ctlUpper.fcd_reset_check();
        next += tick_us;
        const i64 now = vm_mono_us();
        if (now - next >= tick_us)
            next = now + tick_us;
        main_wait_tick(next);
        fflush(stdout);
        if (g_main) {
            delthreadname(0);
            return 0;
        }
    }
}

int vmboard_main()
{
    main_startup();
    return main_loop();
}

