// The console's "ping": an IPv4 address or a host name through DNS, with
// its count, interval, wait, interface and DNS server options.
#include "console/cmds.h"
#include "console/mnt.h"

#include "runtime/dns.h"
#include "runtime/netif.h"
#include "runtime/ping.h"
#include "runtime/print.h"
#include "runtime/print.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The text right after an option's two characters, found anywhere in the
// arguments; nullptr when no argument holds it.
const char *option(const par_args *block, const char *opt)
{
    for (i32 i = 1; i < block->count; i++)
        if (const char *p = std::strstr(block->word[i], opt))
            return p + 2;
    return nullptr;
}

bool ctrl_c_waiting()
{
    u8 c;
    return mt_getchar(&c) == 0 && c == 3;
}

} // namespace

void mnt_Ping(par_args *block)
{
    mt_printf("\r\n");
    if (block->count < 2) {
        mt_printf(" usage : ping |options| ip-address\n\r");
        mt_printf("      option(-n) : no proxy arp\n\r");
        mt_printf("      option(-cCount) : try count\n\r");
        mt_printf("      option(-iInterval-in-second) : wait interval seconds between sending each packet\n\r");
        mt_printf("      option(-wWait-in-second) : wait seconds for reply\n\r");
        mt_printf("      option(-d-dns-server) : specifying DNS server address\n\r");
        return;
    }
    const char *target = nullptr;
    for (i32 i = 1; i < block->count && !target; i++)
        if (block->word[i][0] != '-')
            target = block->word[i];
    if (!target) {
        mt_printf(" no or invalid ip-address!\n\r");
        return;
    }
    bool strict = option(block, "-n") != nullptr;
    const char *v;
    long count = (v = option(block, "-c")) ? std::strtol(v, nullptr, 10) : 3;
    double pause = (v = option(block, "-i")) ? std::strtod(v, nullptr) : 1.0;
    double wait = (v = option(block, "-w")) ? std::strtod(v, nullptr) : 0.5;
    u32 dns = 0;
    if ((v = option(block, "-d")) && !ipv4_inet_atoh(v, &dns))
        dns = 0;
    int iface = -1;
    if ((v = option(block, "-I"))) {
        if (std::strcmp(v, "eth0") == 0)
            iface = 0;
        else if (std::strcmp(v, "wan0") == 0)
            iface = 1;
    }
    u32 wait_ms = wait > 0 ? static_cast<u32>(wait * 1000) : 0;
    useconds_t pause_us = pause > 0 ? static_cast<useconds_t>(pause * 1000000) : 0;

    u32 address = 0;
    if (!ipv4_inet_atoh(target, &address)) {
        dns_record rec[3];
        int n = dnsquery(dns, target, 0, 2000, rec, 3);
        if (n > 0) {
            mt_printf(" %s -> %s, ttl=%u seconds\n\r", target, ipv4_inet_htoa(rec[0].ip), rec[0].ttl);
            address = rec[0].ip;
        } else if (n == -6) {
            mt_printf(" dns query not found!\n\r");
            return;
        } else {
            mt_printf(" dns query error=%d\n\r", n);
            return;
        }
    }
    if (address == 0) {
        mt_printf(" no or invalid ip-address2!\n\r");
        return;
    }

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    u32 replies = 0;
    for (long i = 0; count < 0 || i < count; i++) {
        if (iface < 0)
            iface = 0;   // the LAN: the board runs no WAN
        timeval t{};
        int r = ping(static_cast<u32>(iface), &to, wait_ms, strict ? 1 : 0, &t);
        if (r != 0) {
            mt_printf(" ping, failure(%d)\n\r", r);
        } else {
            replies++;
            u64 us = static_cast<u64>(t.tv_sec) * 1000000u + static_cast<u64>(t.tv_usec);
            if (us >= 1000000u)
                mt_printf(" reply from %s: seq=%u time=%u.%u sec\n\r", target, replies,
                          static_cast<u32>(us / 1000000u), static_cast<u32>(us % 1000000u / 1000u));
            else
                mt_printf(" reply from %s: seq=%u time=%u.%u ms\n\r", target, replies,
                          static_cast<u32>(us / 1000u), static_cast<u32>(us % 1000u));
        }
        if (ctrl_c_waiting())
            break;
        usleep(pause_us);
    }
}
