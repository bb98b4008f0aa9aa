// The older build's "ping" steps: a dotted IPv4 address only, on eth0; a
// reply shows no time.
#include "console/ping.h"

#include "runtime/ping.h"
#include "runtime/print.h"

void ping_usage_own() {}

u32 ping_interface(const par_args *) { return 0; }

bool ping_lookup(const par_args *, const char *, u32 *)
{
    mt_printf(" no or invalid ip-address!\n\r");
    return false;
}

int ping_echo(u32 iface, const sockaddr_in &to, u32 wait_ms, bool strict, timeval *)
{
    return ping(iface, &to, wait_ms, strict ? 1 : 0);
}

void ping_reply(const char *target, u32, const timeval &) { mt_printf(" ping, reply from %s\n\r", target); }
