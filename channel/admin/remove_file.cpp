// The console's "rm" by selector: messages, prompts, greetings, the web
// difference page.
#include "channel/admin/monitor.h"
#include "channel/admin/storage.h"
#include "channel/admin/storeview.h"
#include "channel/admin/webpages.h"
#include "channel/channel.h"

#include <cstdio>
#include <cstring>

#include "runtime/print.h"
#include "vmb_profile.h"

using namespace admin_view;

// Tries the selector words in turn and removes either one file or a whole kind. Single files go
// through remove_either or remove_greeting, which print their own outcome, while the bulk branches
// print it here. Number 0 clears user messages or one greeting type but is refused for prompts and
// the web page.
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
            // Number 12 tries 12.inf, 12.pre and 12.usr separately, so parts lying on different
            // volumes are found; the second volume's copy goes only when the first has none.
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
    } else if (const int type = set_of(sel, 's', VMB_PROFILE_GREETING_TYPES)) {
        if (n == 0) {
            rumo_rm_sg_msgs(type);
            // Must follow the removal, since the greeting map is built from the files still
            // present.
            web_check_system_greeting(u8(type));
            mt_printf("SG TYPE #%d : all system greeting deleted\r\n", type);
        } else {
            remove_greeting(type, n);
        }
    } else if (std::strcmp(sel, "sall") == 0) {
        rumo_delete_all_sg();
        mt_printf("all system greeting deleted!!\r\n");
    } else if (std::strcmp(sel, "h") == 0) {
        if (n == 0)
            mt_printf("parameter error\r\n");
        else
            remove_either("/home/http/calldiff.htm", nullptr);
    }
    mt_printf("\r\n");
}
