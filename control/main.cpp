// main: start-up in its fixed order, then the main loop on the same thread;
// and the start-up failure path.
#include "control/mainloop.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "board/faults.h"
#include "channel/channel.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/query.h"
#include "control/devices.h"
#include "control/restart.h"
#include "control/startup.h"
#include "lldp/lldp.h"
#include "mail/mail.h"
#include "runtime/faultlog.h"
#include "runtime/phy.h"
#include "runtime/print.h"
#include "runtime/uart.h"
#include "web/web.h"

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

    memset(g_ascSPUCode, 0, sizeof g_ascSPUCode);
    memset(g_ascMSPCode, 0, sizeof g_ascMSPCode);
    memset(g_ascT38Code, 0, sizeof g_ascT38Code);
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
    Vdl_Init_Dev();
    resizefaultlog(20);
    check_pptdir();
    watchdog_pulse(1);
    init_kalipprot();
    HttpWebserverStart();
    GW_CheckPHY();
    LLDPService();
    init_dual_ip_variables();
    RecordThreadStart();
    SpBackupFtpClientStart();
    if (create_thread_for_vmsg_q(nullptr) == -1) {
        fputs("create smtp thread: failed!\r", stdout);
        fflush(stdout);
    }
    if (create_thread_for_md_q(nullptr) == -1) {
        fputs("create md thread: failed!\r", stdout);
        fflush(stdout);
    }
    watchdog_pulse(1);
    g_oBoardIssue = read_board_issue();
    g_main = 0;
}

int main_loop()
{
    for (;;) {
        vm_timer_ticks++;
        board_fault_point("main");
        message_service();
        check_fcdTxRx_reset();
        msleep(vm_tick_ms());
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

