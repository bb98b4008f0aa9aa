// Removal of a prompt set's files, for the console and the web pages.
#include "console/console.h"

#include <cstdio>
#include <string>

#include "board/paths.h"

void remove_ppt_messages(int set)
{
    if (set < 1 || set > 6)
        return;
    const char *base = set <= 3 ? "/mnt/nand1/ppt" : "/mnt/nand1/msg";
    char path[64];
    // Prompt 999 too: uploads accept it.
    for (int n = 0; n <= 999; ++n) {
        snprintf(path, sizeof path, "%s/%d/%d.ppt", base, set, n);
        remove(board_path(path).c_str());
    }
    snprintf(path, sizeof path, "%s/%d/4095.ppt", base, set);
    remove(board_path(path).c_str());
    snprintf(path, sizeof path, "%s/%d/prompt.ver", base, set);
    remove(board_path(path).c_str());
}
