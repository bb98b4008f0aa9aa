// Start-up steps of the main build: the PHY link setting, LLDP agent and
// second call server.
#include "control/mainloop.h"

#include "control/restart.h"
#include "control/upper.h"
#include "runtime/phy.h"

void main_start_network(const ctl_upper &up)
{
    GW_CheckPHY();
    if (up.lldp_start)
        up.lldp_start();
    init_dual_ip_variables();
}
