// The main build's "ping" steps: a host name through DNS (-d its server),
// the interface option (-I), and a reply's sequence number and time.
#include "console/ping.h"

#include "runtime/dns.h"
#include "runtime/netif.h"
#include "runtime/ping.h"
#include "runtime/print.h"

#include <cstring>

void ping_usage_own()
{
    mt_printf("      option(-d-dns-server) : specifying DNS server address\n\r");
}

u32 ping_interface(const par_args *block)
{
    // "-I wan0" names the WAN; anything else, or none, the LAN (the board
    // runs no WAN).
    const char *v = ping_option(block, "-I");
    return v && std::strcmp(v, "wan0") == 0 ? 1 : 0;
}

bool ping_lookup(const par_args *block, const char *target, u32 *address)
{
    const char *v;
    u32 dns = 0;
    if ((v = ping_option(block, "-d")) && !ipv4_inet_atoh(v, &dns))
        dns = 0;
    dns_record rec[3];
    int n = dnsquery(dns, target, 0, 2000, rec, 3);
    if (n > 0) {
        mt_printf(" %s -> %s, ttl=%u seconds\n\r", target, ipv4_inet_htoa(rec[0].ip), rec[0].ttl);
        *address = rec[0].ip;
        return true;
    }
    if (n == -6)
        mt_printf(" dns query not found!\n\r");
    else
        mt_printf(" dns query error=%d\n\r", n);
    return false;
}

int ping_echo(u32 iface, const sockaddr_in &to, u32 wait_ms, bool strict, timeval *time)
{
    return ping(iface, &to, wait_ms, strict ? 1 : 0, time);
}

void ping_reply(const char *target, u32 seq, const timeval &t)
{
    u64 us = static_cast<u64>(t.tv_sec) * 1000000u + static_cast<u64>(t.tv_usec);
    if (us >= 1000000u)
        mt_printf(" reply from %s: seq=%u time=%u.%u sec\n\r", target, seq, static_cast<u32>(us / 1000000u),
                  static_cast<u32>(us % 1000000u / 1000u));
    else
        mt_printf(" reply from %s: seq=%u time=%u.%u ms\n\r", target, seq, static_cast<u32>(us / 1000u),
                  static_cast<u32>(us % 1000u));
}
