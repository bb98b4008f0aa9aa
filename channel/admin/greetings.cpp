// Greeting renumbering at the end of registration: newer call-server
// software numbers greetings 21 and 22 as 71 and 72.
#include "channel/channel.h"

#include <cstdio>

#include "control/ptstack/kalipcodes.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

// Tests for existence by opening the file; the descriptor is closed at once.
static bool _Opens(const char *path)
{
    const i32 fd = VmFileOpen(path, 0);
    if (fd < 0)
        return false;
    VmFileClose(fd);
    return true;
}

// Gives greetings "from" of every type the number "to" where that is free.
static void _Renumber(int from_base, int to_base, const char *banner)
{
    static const char *const vols[2] = {"/mnt/nand1/msg/%d_%d.sys", "/mnt/nand2/%d_%d.sys"};
    for (int t = 1; t <= 6; t++) {
        for (int k = 0; k < 2; k++) {
            // Each pass handles two consecutive numbers, so both bases must be the lower number of
            // their pair.
            const int to = to_base + k, from = from_base + k;
            char newp[2][48], oldp[2][48];
            for (int v = 0; v < 2; v++) {
                snprintf(newp[v], sizeof newp[v], vols[v], t, to);
                snprintf(oldp[v], sizeof oldp[v], vols[v], t, from);
            }
            // A target number present on either volume blocks the rename, even when the old number
            // exists too; an existing greeting is not replaced.
            if (_Opens(newp[0]) || _Opens(newp[1]))
                continue;
            for (int v = 0; v < 2; v++) {
                if (!_Opens(oldp[v]))
                    continue;
                mt_printf("%s", banner);
                mt_printf(" change name [%s] -> [%s]\r\n", oldp[v], newp[v]);
                VmFileRename(oldp[v], newp[v]);
                // The file is renamed within its own volume, and only the first volume holding the
                // old number is handled. Renaming both would give the new number two files.
                break;
            }
        }
    }
}

void check_2122_and_rename_7172()
{
    _Renumber(KLP_GREETING_OLD_A, KLP_GREETING_NEW_A, " \r\n === receive command from New Kest s/w\r\n");
}

void check_7172_and_rename_2122()
{
    _Renumber(KLP_GREETING_NEW_A, KLP_GREETING_OLD_A, " \r\n === receive command from Old Kest s/w\r\n");
}

void check_2277_compatibility(u8 *order)
{
    // Reads bytes 3 and 4, so the order must be at least five bytes long. Any other pair of values
    // leaves the greetings alone.
    if (order[3] == KLP_GREETING_OLD_B && order[4] == KLP_GREETING_NEW_B)
        check_2122_and_rename_7172();
}
