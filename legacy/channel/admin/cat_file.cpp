// The older console's "cat" by selector: greeting types 1 to 3 of the first
// volume only, prompts read a byte at a time.
#include "channel/admin/monitor.h"
#include "channel/admin/storeview.h"

#include <cstdio>
#include <cstring>

using namespace admin_view;

// Fixed words are compared first, then the selector is tried as a prompt set and last as a
// greeting type; the matching branch builds a path from the number for a cat helper. A null or
// unknown selector does nothing.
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
        // Two separate picks, because the flag passed to cat_message depends on which volume's
        // pattern matched.
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d.usr", nullptr, n))
            cat_message(path, true);
        else if (pick(path, sizeof path, "/mnt/nand2/%d.usr", nullptr, n))
            cat_message(path, false);
    } else if (const int set = set_of(sel, 'p')) {
        // Number 0 selects the set's prompt.ver; for set 2, number 15 gives 2/15.ppt under the
        // prompt directory.
        if (n == 0)
            std::snprintf(path, sizeof path, "%s/%d/prompt.ver", prompt_dir(set), set);
        else
            std::snprintf(path, sizeof path, "%s/%d/%d.ppt", prompt_dir(set), set, n);
        cat_whole(path, 1);
    } else if (const int type = set_of(sel, 's', 3)) {
        if (pick(path, sizeof path, "/mnt/nand1/msg/%d_%d.sys", nullptr, type, n))
            cat_whole(path);
    }
}
