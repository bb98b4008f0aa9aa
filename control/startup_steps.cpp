// Start-up steps of the main build: the console threads before the DSP,
// and the PHY link setting, LLDP agent and second call server.
#include "control/mainloop.h"

#include <cstdio>

#include "control/restart.h"
#include "control/upper.h"
#include "runtime/phy.h"
#include "runtime/uart.h"

void main_start_console_dsp(const ctl_upper &up)
{
    if (UartInit() != 0) {
        fputs("UartInit: console not started\r\n", stdout);
        fflush(stdout);
    }
    if (up.dsp_init)
        up.dsp_init();
}

void main_start_network(const ctl_upper &up)
{
    GW_CheckPHY();
    if (up.lldp_start)
        up.lldp_start();
    init_dual_ip_variables();
}
