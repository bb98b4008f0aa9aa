// After a new boot loader or kernel: the memory settings the new boot
// loader reads from the boot environment.
#include "web/packs/packs.h"

#include <cstdio>

#include "runtime/bootenv.h"

void _MergeBootUpdated(bool boot, bool kernel)
{
    printf("DeMergeFile: update, boot=%d, kernel=%d\n\r", boot ? 1 : 0, kernel ? 1 : 0);
    fflush(stdout);
    setbootenv("CSP_sdram_base", "16");
    setbootenv("CSP_sdram_size", "16");
}
