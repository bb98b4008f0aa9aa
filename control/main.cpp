// Start-up, in its fixed order, on the thread that then becomes the main
// loop; the order of the console and the DSP is the program's profile, the
// network step each program's own.
#include "control/mainloop.h"
#include "control/mainstate.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "board/faults.h"
#include "control/devices.h"
#include "control/startup.h"
#include "control/upper.h"
#include "runtime/faultlog.h"
#include "runtime/print.h"
#include "runtime/uart.h"
#include "vmb_profile.h"

namespace {

// The console threads and the DSP, in the program's order.
void start_console_dsp(const ctl_upper &up)
{
    if (VMB_PROFILE_DSP_BEFORE_CONSOLE && up.dsp_init)
        up.dsp_init();
    if (UartInit() != 0) {
        fputs("UartInit: console not started\r\n", stdout);
        fflush(stdout);
    }
    if (!VMB_PROFILE_DSP_BEFORE_CONSOLE && up.dsp_init)
        up.dsp_init();
}

} // namespace

void main_startup()
{
    setthreadname("main");
    setpriority(PRIO_PROCESS, static_cast<id_t>(getpid()), 20);

    set_timer_ticks(0);
    vm_tick_ms();

    _InitGpio();
    mt_printf("\r\n\r\n*************************************************************\r\n");
    watchdog_disable();
    main_state().sysup[0] = '\0';
    _InitDev();

    if (_InitVal() == -1)
        main_startup_failed();

    const ctl_upper &up = g_ctlUpper;
    start_console_dsp(up);
    resizefaultlog(20);
    if (up.voice_dirs)
        up.voice_dirs();
    watchdog_pulse(1);
    init_kalipprot();
    // The pack guard of the web uploads needs the board issue: it is known
    // before the web server takes an upload (the start-up's last step
    // shows it).
    main_state().board_issue = get_board_issue();
    if (up.web_start)
        up.web_start();
    main_start_network(up);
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
    board_fault_point("startup");
    main_state().board_issue = read_board_issue();
    main_state().end = 0;
}
