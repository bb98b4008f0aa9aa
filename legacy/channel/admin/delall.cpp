// The greeting bitmaps of the greeting check order, always on channel 0,
// and the removal of every user message and preamble file as it stands.
#include <cstdio>
#include <unistd.h>

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "runtime/print.h"
#include "runtime/ticks.h"
#include "runtime/vmfile.h"

void check_system_greeting(u8)
{
    for (u8 t = 1; t <= 6; t++) send_greeting_map(0, t);
}

void delete_all_usr_and_pre()
{
    static const char *const vols[2][2] = {{"/mnt/nand1/msg/%d.usr", "/mnt/nand1/msg/%d.pre"},
                                           {"/mnt/nand2/%d.usr", "/mnt/nand2/%d.pre"}};
    for (int v = 0; v < 2; v++) {
        if (v == 1) usleep(100);
        for (int n = 1; n <= 2000; n++) {
            for (const char *f : vols[v]) {
                char path[48];
                snprintf(path, sizeof path, f, n);
                VmFileRemove(path);
            }
        }
    }
}
