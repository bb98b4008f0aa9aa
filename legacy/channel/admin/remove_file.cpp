// The older console's "rm" by selector: greeting types 1 to 3 only; only a
// greeting removed from the second volume refreshes the type's bitmap.
#include "channel/admin/monitor.h"
#include "channel/admin/storage.h"
#include "channel/admin/storeview.h"
#include "channel/admin/webpages.h"
#include "channel/channel.h"

#include <cstdio>
#include <cstring>

#include "runtime/print.h"

using namespace admin_view;

// The selector picks the kind of file and the number picks one of them. Number 0 stands for all of
// them with user messages and greeting types, but is refused for prompts and "h". Output ends with
// a blank line, which is all that a null or unknown selector prints.
void rumo_mon_remove_file(const char *sel, u16 number)
{
    if (!sel) {
        mt_printf("\r\n");
        return;
    }
    char a[48], b[48];
    const int n = number;
    if (std::strcmp(sel, "u") == 0) {
        if (n == 0) {
            delete_all_usr_msg();
            mt_printf("all user messages : deleted\r\n");
        } else {
            // Number 7 covers 7.inf, 7.pre and 7.usr, each handled by its own call with a path on
            // both volumes.
            for (const char *ext : {"inf", "pre", "usr"}) {
                std::snprintf(a, sizeof a, "/mnt/nand1/msg/%d.%s", n, ext);
                std::snprintf(b, sizeof b, "/mnt/nand2/%d.%s", n, ext);
                remove_either(a, b);
            }
        }
    } else if (const int set = set_of(sel, 'p')) {
        if (n == 0) {
            mt_printf("parameter error\r\n");
        } else {
            std::snprintf(a, sizeof a, "%s/%d/%d.ppt", prompt_dir(set), set, n);
            remove_either(a, nullptr);
        }
    } else if (const int type = set_of(sel, 's', 3)) {
        if (n == 0) {
            rumo_rm_sg_msgs(type);
            web_check_system_greeting(u8(type));
            mt_printf("SG TYPE #%d : all system greeting deleted\r\n", type);
        } else {
            std::snprintf(a, sizeof a, "/mnt/nand1/msg/%d_%d.sys", type, n);
            std::snprintf(b, sizeof b, "/mnt/nand2/%d_%d.sys", type, n);
            // The second volume is tried only when the first removal fails, so a number present on
            // both loses one copy per command.
            if (remove_file(a)) {
                mt_printf("%s deleted\r\n", a);
            } else if (remove_file(b)) {
                web_check_system_greeting(u8(type));
                turnoff_memfull_led();
                mt_printf("%s deleted\r\n", b);
            } else {
                // Both paths have failed by now, though only the second is named.
                mt_printf("%s does not exist\r\n", b);
            }
        }
    } else if (std::strcmp(sel, "sall") == 0) {
        rumo_delete_all_sg();
        mt_printf("all system greeting deleted!!\r\n");
    } else if (std::strcmp(sel, "h") == 0) {
        // Here the number only has to be nonzero: 1 and 9 remove the same page.
        if (n == 0)
            mt_printf("parameter error\r\n");
        else
            remove_either("/home/http/calldiff.htm", nullptr);
    }
    mt_printf("\r\n");
}
