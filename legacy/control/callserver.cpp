// The older build knows only its primary call server: a repeated call-id
// set or a restart order by address must name it, and no static routes are
// laid towards the private networks.
#include "control/callid.h"

#include <cstring>

#include "control/startup.h"

void callid_dual_ip(u8, u8 *, u16) {}

bool callid_repeat_server_known(const char *ip)
{
    return std::strcmp(ip, str_kesp_ipaddr) == 0;
}

bool restart_server_known(u8, u8 *, u16, const char *ip)
{
    return std::strcmp(ip, str_kesp_ipaddr) == 0;
}

void callid_private_routes() {}
