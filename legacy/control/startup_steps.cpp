// Start-up steps of the older build: the DSP is set up before the console
// threads start, and there is no PHY link setting, no LLDP agent and no
// second call server to prepare.
#include "control/mainloop.h"

#include <cstdio>

#include "control/upper.h"
#include "runtime/uart.h"

void main_start_console_dsp(const ctl_upper &up)
{
    if (up.dsp_init)
        up.dsp_init();
    if (UartInit() != 0) {
        fputs("UartInit: console not started\r\n", stdout);
        fflush(stdout);
    }
}

void main_start_network(const ctl_upper &) {}
