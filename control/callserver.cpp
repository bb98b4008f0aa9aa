// The call servers the main build accepts: its primary call server, the
// second one and the geo-redundant ones of the call-id set, and the static
// routes towards their private networks.
#include "control/callid.h"

#include <arpa/inet.h>

#include <cstring>

#include "control/restart.h"
#include "control/startup.h"
#include "runtime/netif.h"
#include "runtime/print.h"

void callid_dual_ip(u8 slot, u8 *elements, u16 length)
{
    parse_dualip_callid_set_ack(slot, elements, length);
}

bool callid_repeat_server_known(const char *ip)
{
    if (strcmp(ip, str_kesp_ipaddr) == 0 || strcmp(ip, g_szLCMIpAddr) == 0)
        return true;
    for (int k = 0; k < 8; k++) {
        if (strcmp(ip, g_geoccmip[k]) == 0) {
            mt_printf("KLP_IE_KESP_IP_ADDR = %s(region:%d)\r", ip, k);
            return true;
        }
    }
    return false;
}

bool restart_server_known(u8 slot, u8 *elements, u16 length, const char *ip)
{
    parse_dualip_cmd_restart(slot, elements, length, ip);
    return strcmp(ip, str_kesp_ipaddr) == 0 || strcmp(ip, g_szLCMIpAddr) == 0;
}

void callid_private_routes()
{
    const u32 ip = priv_ip(), netmask = priv_netmask();
    const u32 ip2 = priv2_ip(), netmask2 = priv2_netmask();
    // A private network of 0/0 would be a default route: none is added.
    if (netmask != 0 && (own_ip() & own_netmask()) != (ip & netmask)) {
        const u32 net = ntohl(ip & netmask), mask = ntohl(netmask);
        if (!checkroutes(net, mask, 0)) {
            staticroutes(1, net, mask, 0, 0);
            mt_printf("staticroutes() for g_priv_ipaddr\r\n");
        } else {
            mt_printf("checkroutes() for g_priv_ipaddr was already set\r\n");
        }
    }
    if (ip2 != 0 && netmask2 != 0 && (own_ip() & own_netmask()) != (ip2 & netmask2)) {
        const u32 net = ntohl(ip2 & netmask2);
        const u32 mask = ntohl(netmask2);
        if (!checkroutes(net, mask, 0)) {
            staticroutes(1, net, mask, 0, 0);
            mt_printf("staticroutes() for g_dw2ndPrivateIpAddr\r\n");
        } else {
            mt_printf("checkroutes() for g_dw2ndPrivateIpAddr was already set\r\n");
        }
    }
}
