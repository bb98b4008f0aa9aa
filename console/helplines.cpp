// The help lines: command field and text. Lines 4 to 9 show a trace
// switch ("%c"); the lines of one program only are its own.
#include "console/mnt.h"
#include "vmb_profile.h"
#if VMB_PROFILE_OLDER_BUILD
#include "legacy/console/own_entries.h"
#else
#include "console/own_entries.h"
#endif

const mnt_help_line kHelpLines[] = {
    {"ver", "display versions"},
    {"bdissue", "show current board issue"},
    {"nr [view|set]", "network configuration "},
    {"bt", "board trace  : %c"},
    {"t1", "c-smtp trace : %c"},
    {"t2", "backup trace : %c"},
    {"t3", "http trace   : %c"},
    {"mt", "mt cmd/evt   : %c"},
    {"nms", "nms trace    : %c"},
    {"ud", "ud trace"},
    {"show [u|s]", "show user/system greeting lists"},
    {"pptrm [all|1~6]", "delete prompt messages"},
    {"backup", "voice message backup to USB memory"},
    {"clearpw", "clear web password"},
    {"eth", "show ethernet statistics"},
    {"dir [path]", "display file list(/mnt/nand1/msg, /mnt/nand2)"},
    {"log view|clear [dump last]", "fault log management tool"},
    {"ts", "display thread information"},
    OWN_HELP_LINES
    {"reset", "reset gateway"},
    {"help(or ?)", "display menus"},
    {"exit(or x)", "exit monitor mode"},
};
const size_t kHelpLineCount = sizeof kHelpLines / sizeof kHelpLines[0];
