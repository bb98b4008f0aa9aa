// Start-up steps of the older build: there is no PHY link setting, no
// LLDP agent and no second call server to prepare.
#include "control/mainloop.h"

void main_start_network(const ctl_upper &) {}
