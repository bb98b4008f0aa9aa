// The main build's version display: board, DSP, kernel, prompts and
// application versions, and the newest revision line or, with "-a", all.
#include "console/mnt.h"

#include "channel/dsp/query.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "runtime/bootenv.h"
#include "runtime/print.h"

void uart_Print_Version(u32 all)
{
    read_board_issue();
    char name[256] = "board_version", value[256] = "";
    if (getbootenv(name, value, -1) == 0)
        mt_printf(" ArmBoot version : %s\r\n", value);
    else
        mt_printf(" ArmBoot version : N/A\r\n");
    mt_printf(" MSP version     : %s (%s)\r\n", dsp_msp_code(), dsp_spu_code());
    char release[80], version[64];
    if (mnt_KernelVersion(release, sizeof release, version, sizeof version))
        mt_printf(" Kernel version  : %s, %s\r\n\r\n", release, version);
    else
        mt_printf(" Kernel version  : N/A\r\n\r\n");
    mnt_ShowPromptVersions();
    mt_printf(" App version     : %s, last updated time & date - %s, %s\r\n", g_ascVersion, g_ascLastUpdateTime,
              g_ascLastUpdateDate);
    int lines = 0;
    while (lines < 100 && g_ascRevHistory[lines])
        lines++;
    if (lines > 0) {
        mt_printf("\r\n --- Revision History ---");
        if (all) {
            for (int i = lines - 1; i >= 0; i--)
                mt_printf("\n\r * %s", g_ascRevHistory[i]);
        } else {
            mt_printf("\n\r * %s", g_ascRevHistory[lines - 1]);
            mt_printf("\r\n\r\n 'main> ver -a' will show full version history");
        }
    }
    mt_printf("\r\n");
}
