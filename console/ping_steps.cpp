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

bool ping_resolve(const par_args *block, const char *target, u32 *address, u32 *iface)
{
    const char *v;
    u32 dns = 0;
    if ((v = ping_option(block, "-d")) && !ipv4_inet_atoh(v, &dns))
        dns = 0;
    // "-I wan0" names the WAN; anything else, or none, the LAN (the board
    // runs no WAN).
    *iface = 0;
    if ((v = ping_option(block, "-I")) && std::strcmp(v, "wan0") == 0)
        *iface = 1;
    if (!ipv4_inet_atoh(target, address)) {
        dns_record rec[3];
        int n = dnsquery(dns, target, 0, 2000, rec, 3);
        if (n > 0) {
            mt_printf(" %s -> %s, ttl=%u seconds\n\r", target, ipv4_inet_htoa(rec[0].ip), rec[0].ttl);
            *address = rec[0].ip;
        } else if (n == -6) {
            mt_printf(" dns query not found!\n\r");
            return false;
        } else {
            mt_printf(" dns query error=%d\n\r", n);
            return false;
        }
    }
    if (*address == 0) {
        mt_printf(" no or invalid ip-address2!\n\r");
        return false;
    }
    return true;
}

void ping_once(u32 iface, const sockaddr_in &to, u32 wait_ms, bool strict, const char *target, u32 &replies)
{
    timeval t{};
    int r = ping(iface, &to, wait_ms, strict ? 1 : 0, &t);
    if (r != 0) {
        mt_printf(" ping, failure(%d)\n\r", r);
        return;
    }
    replies++;
    u64 us = static_cast<u64>(t.tv_sec) * 1000000u + static_cast<u64>(t.tv_usec);
    if (us >= 1000000u)
        mt_printf(" reply from %s: seq=%u time=%u.%u sec\n\r", target, replies,
                  static_cast<u32>(us / 1000000u), static_cast<u32>(us % 1000000u / 1000u));
    else
        mt_printf(" reply from %s: seq=%u time=%u.%u ms\n\r", target, replies,
                  static_cast<u32>(us / 1000u), static_cast<u32>(us % 1000u));
}
