// The version display: boot loader, DSP, kernel, prompts and application
// versions, the board issue and the revision history, in each program's
// words and order (console/version_impl.h).
#include "console/mnt.h"
#include "console/version_impl.h"

#include "channel/dsp/query.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "runtime/bootenv.h"
#include "runtime/print.h"

// One of the two read_board_issue() calls runs, as issue_first says: ahead of the other versions
// or after the application's.
void uart_Print_Version(u32 all)
{
    const VersionTexts &t = g_versionTexts;
    if (t.issue_first)
        read_board_issue();
    char name[256] = "board_version", value[256] = "";
    if (getbootenv(name, value, -1) == 0)
        mt_printf(t.armboot, value);
    else
        mt_printf("%s", t.armboot_na);
    // msp_with_spu must agree with the number of names that the msp format asks for.
    if (t.msp_with_spu)
        mt_printf(t.msp, g_ascMSPCode, g_ascSPUCode);
    else
        mt_printf(t.msp, g_ascMSPCode);
    char release[80], version[64];
    if (mnt_KernelVersion(release, sizeof release, version, sizeof version))
        mt_printf(t.kernel, release, version);
    else
        mt_printf("%s", t.kernel_na);
    mnt_ShowPromptVersions();
    mt_printf(t.app, g_ascVersion, g_ascLastUpdateTime, g_ascLastUpdateDate);
    if (!t.issue_first)
        read_board_issue();
    int lines = 0;
    // The limit of 100 ends the count even when the table is full and has no null.
    while (lines < 100 && g_ascRevHistory[lines])
        lines++;
    if (lines > 0) {
        mt_printf("\r\n --- Revision History ---");
        // The table is oldest first, so counting down shows the newest first: seven entries run
        // from index 6 to 0. With newest_only set and all zero, only index 6 is shown.
        if (all || !t.newest_only) {
            for (int i = lines - 1; i >= 0; i--)
                mt_printf("\n\r * %s", g_ascRevHistory[i]);
        } else {
            mt_printf("\n\r * %s", g_ascRevHistory[lines - 1]);
            mt_printf("\r\n\r\n 'main> ver -a' will show full version history");
        }
    }
    mt_printf("%s", t.tail);
}
