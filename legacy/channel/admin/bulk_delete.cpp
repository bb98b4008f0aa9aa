// The older program removes every user message and preamble of both
// volumes without asking which one a channel records or the mail queue
// holds, and without a trace line.
#include "channel/admin/storage.h"

#include <cstdio>
#include <unistd.h>

#include "runtime/vmfile.h"

void delete_all_usr_and_pre()
{
    static const char *const vols[2][2] = {{"/mnt/nand1/msg/%d.usr", "/mnt/nand1/msg/%d.pre"},
                                           {"/mnt/nand2/%d.usr", "/mnt/nand2/%d.pre"}};
    for (int v = 0; v < 2; v++) {
        if (v == 1)
            usleep(100);
        for (int n = 1; n <= 2000; n++)
            for (const char *fmt : vols[v]) {
                char path[48];
                snprintf(path, sizeof path, fmt, n);
                VmFileRemove(path);
            }
    }
}
