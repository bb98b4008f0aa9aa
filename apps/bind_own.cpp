// The hooks that only the main build binds: the LLDP agent's start and its
// console command, and the random device of the TLS path.
#include "apps/bind.h"

#include "console/mnt.h"
#include "control/upper.h"
#include "lldp/lldp.h"
#include "lldp/views.h"
#include "mail/mail.h"

void vmboard_bind_own()
{
    g_ctlUpper.lldp_start = LLDPService;
    g_ctlUpper.tls_dev_node = create_tls_dev_node;
    g_mntServices.lldp_command = mnt_lldp_process;
}
