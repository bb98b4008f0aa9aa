// Removal of one system greeting from whichever volume holds it.
#include "channel/admin/storage.h"
#include "channel/admin/storeview.h"
#include "channel/channel.h"

#include <cstdio>

#include "runtime/print.h"

void admin_view::remove_greeting(int type, int n)
{
    char a[48], b[48];
    std::snprintf(a, sizeof a, "/mnt/nand1/msg/%d_%d.sys", type, n);
    std::snprintf(b, sizeof b, "/mnt/nand2/%d_%d.sys", type, n);
    // The second volume is tried only when removal from the first fails, so one call removes at
    // most one file. The result is 0 or 1 for the volume, -1 for neither.
    const int volume = remove_file(a) ? 0 : remove_file(b) ? 1 : -1;
    if (volume < 0) {
        mt_printf("%s does not exist\r\n", b);
        return;
    }
    if (greeting_removal_refreshes(volume)) {
        web_check_system_greeting(u8(type));
        turnoff_memfull_led();
    }
    mt_printf("%s deleted\r\n", volume == 0 ? a : b);
}
