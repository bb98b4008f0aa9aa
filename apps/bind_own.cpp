// The hooks that only the main build binds: the LLDP agent's start and its
// console command.
#include "apps/bind.h"

#include "console/mnt.h"
#include "control/upper.h"
#include "lldp/lldp.h"
#include "lldp/views.h"

void vmboard_bind_own()
{
    g_ctlUpper.lldp_start = LLDPService;
    g_mntServices.lldp_command = mnt_lldp_process;
}
