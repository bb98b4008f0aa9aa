// The older build's version display: always the whole of it, the board
// issue after the application version.
#include "console/mnt.h"

#include "channel/dsp/query.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "runtime/bootenv.h"
#include "runtime/print.h"

// Gathers the boot loader, DSP, kernel and application versions and prints them in turn on the
// console, with N/A where the boot environment or kernel lookup fails. The revision history closes
// the display, if there is one. The parameter is unnamed and changes nothing.
void uart_Print_Version(u32)
{
    char name[256] = "board_version", value[256] = "";
    if (getbootenv(name, value, -1) == 0)
        mt_printf("\r\n\r\n ArmBoot version : %s\r\n", value);
    else
        mt_printf("\r\n\r\n ArmBoot version : N/A\r\n");
    mt_printf(" MSP version : %s\r\n", dsp_msp_code());
    char release[80], version[64];
    if (mnt_KernelVersion(release, sizeof release, version, sizeof version))
        mt_printf(" Kernel version : %s, %s\r\n\r\n", release, version);
    else
        mt_printf(" Kernel version : N/A\r\n\r\n");
    mnt_ShowPromptVersions();
    mt_printf(" Current Application version : %s, last updated time & date - %s, %s\r\n", g_ascVersion,
              g_ascLastUpdateTime, g_ascLastUpdateDate);
    read_board_issue();
    int lines = 0;
    // The history ends at a null entry, and the cap of 100 bounds the scan.
    while (lines < 100 && g_ascRevHistory[lines])
        lines++;
    if (lines > 0) {
        mt_printf("\r\n --- Revision History ---");
        // Runs from the last entry back: with three entries, 2, 1, 0.
        for (int i = lines - 1; i >= 0; i--)
            mt_printf("\n\r * %s", g_ascRevHistory[i]);
    }
    mt_printf("\r\n\r\n");
}
