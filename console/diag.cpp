// Thread list, ping and memory access; not built yet, the commands print
// nothing.
#include "console/cmds.h"

void mnt_ProcTrace(par_args *) {}
void mnt_Ping(par_args *) {}
void mnt_MemoryDump_(par_args *) {}
void mnt_MemorySet(par_args *) {}
