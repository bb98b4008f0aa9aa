// The console's "cat" by selector: message headers, preambles, messages,
// prompts and greetings in hexadecimal (which greeting types and volumes,
// and the prompt read size, are the profile's).
#include "channel/admin/monitor.h"
#include "channel/admin/storeview.h"

#include <cstdio>
#include <cstring>

#include "vmb_profile.h"

using namespace admin_view;

// The selector picks both the kind of file and the way it is dumped. A null or unknown selector,
// or a file on neither volume, prints nothing.
void rumo_cat_file(const char *sel, u16 number)
{
    if (!sel)
        return;
    char path[48];
    const int n = number;
    if (std::strcmp(sel, "ui") == 0) {
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d.usr", "/mnt/nand2/%d.usr", n))
            cat_header(path);
    } else if (std::strcmp(sel, "up") == 0) {
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d.pre", "/mnt/nand2/%d.pre", n))
            cat_whole(path);
    } else if (std::strcmp(sel, "um") == 0) {
        // The volumes are tried one at a time because cat_message needs to know which one holds
        // the file; the first wins.
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d.usr", nullptr, n))
            cat_message(path, true);
        else if (pick(path, sizeof path, "/mnt/nand2/%d.usr", nullptr, n))
            cat_message(path, false);
    } else if (const int set = set_of(sel, 'p')) {
        // Number 0 means the set's version file: "p2" with 0 gives /mnt/nand1/ppt/2/prompt.ver,
        // with 15 it gives /mnt/nand1/ppt/2/15.ppt.
        if (n == 0)
            std::snprintf(path, sizeof path, "%s/%d/prompt.ver", prompt_dir(set), set);
        else
            std::snprintf(path, sizeof path, "%s/%d/%d.ppt", prompt_dir(set), set, n);
        cat_whole(path, VMB_PROFILE_CAT_PROMPT_BLOCK);
    } else if (const int type = set_of(sel, 's', VMB_PROFILE_GREETING_TYPES)) {
        // The type comes before the number: "s3" with 21 tries 3_21.sys.
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d_%d.sys", VMB_PROFILE_CAT_GREETING_SECOND, type, n))
            cat_whole(path);
    }
}
