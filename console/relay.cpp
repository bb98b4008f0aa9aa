// Relay-driver tools and the packet decoder; not built yet, the commands
// print nothing.
#include "console/cmds.h"

void mnt_ProcRelayPorts(par_args *) {}
void mnt_ProcRelayCrypto() {}
void mnt_ProcRelayStat() {}
void mnt_ProcRelayDump(par_args *) {}
