// Removal of one system greeting in the older build: only a greeting removed
// from the second volume refreshes the type's bitmap and the memory-full LED.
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
    if (remove_file(a)) {
        mt_printf("%s deleted\r\n", a);
    } else if (remove_file(b)) {
        web_check_system_greeting(u8(type));
        turnoff_memfull_led();
        mt_printf("%s deleted\r\n", b);
    } else {
        mt_printf("%s does not exist\r\n", b);
    }
}
