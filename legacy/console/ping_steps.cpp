// The older build's "ping" steps: a dotted IPv4 address only, on eth0; a
// reply shows no time.
#include "console/ping.h"

#include "runtime/netif.h"
#include "runtime/ping.h"
#include "runtime/print.h"

void ping_usage_own() {}

bool ping_resolve(const par_args *, const char *target, u32 *address, u32 *iface)
{
    *iface = 0;
    if (!ipv4_inet_atoh(target, address)) {
        mt_printf(" no or invalid ip-address!\n\r");
        return false;
    }
    return true;
}

void ping_once(u32 iface, const sockaddr_in &to, u32 wait_ms, bool strict, const char *target, u32 &)
{
    int r = ping(iface, &to, wait_ms, strict ? 1 : 0);
    if (r != 0)
        mt_printf(" ping, failure(%d)\n\r", r);
    else
        mt_printf(" ping, reply from %s\n\r", target);
}
