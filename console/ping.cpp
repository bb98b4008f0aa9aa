// The console's "ping": the target, with its count, interval and wait
// options; what else it takes and what a reply shows is each program's own.
#include "console/ping.h"

#include "console/cmds.h"
#include "console/mnt.h"

#include "runtime/netif.h"
#include "runtime/print.h"
#include "vmb_profile.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// The line of a target whose address is 0.0.0.0 (nullptr: pinged as any).
constexpr const char *kZeroRefused = VMB_PROFILE_PING_ZERO_REFUSED;

bool ctrl_c_waiting()
{
    u8 c;
    return mt_getchar(&c) == 0 && c == 3;
}

// The address of the target and the interface to ping on; false (with its
// message printed) when there is none.
bool resolve(const par_args *block, const char *target, u32 *address, u32 *iface)
{
    *iface = ping_interface(block);
    if (!ipv4_inet_atoh(target, address) && !ping_lookup(block, target, address))
        return false;
    if (*address == 0 && kZeroRefused) {
        mt_printf("%s", kZeroRefused);
        return false;
    }
    return true;
}

// One echo request and its outcome printed; `replies` counts the answers.
void ping_once(u32 iface, const sockaddr_in &to, u32 wait_ms, bool strict, const char *target, u32 &replies)
{
    timeval t{};
    const int r = ping_echo(iface, to, wait_ms, strict, &t);
    if (r != 0)
        mt_printf(" ping, failure(%d)\n\r", r);
    else
        ping_reply(target, ++replies, t);
}

} // namespace

const char *ping_option(const par_args *block, const char *opt)
{
    for (i32 i = 1; i < block->count; i++)
        if (const char *p = std::strstr(block->word[i], opt))
            return p + 2;
    return nullptr;
}

void mnt_Ping(par_args *block)
{
    mt_printf("\r\n");
    if (block->count < 2) {
        mt_printf(" usage : ping |options| ip-address\n\r");
        mt_printf("      option(-n) : no proxy arp\n\r");
        mt_printf("      option(-cCount) : try count\n\r");
        mt_printf("      option(-iInterval-in-second) : wait interval seconds between sending each packet\n\r");
        mt_printf("      option(-wWait-in-second) : wait seconds for reply\n\r");
        ping_usage_own();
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
    bool strict = ping_option(block, "-n") != nullptr;
    const char *v;
    long count = (v = ping_option(block, "-c")) ? std::strtol(v, nullptr, 10) : 3;
    double pause = (v = ping_option(block, "-i")) ? std::strtod(v, nullptr) : 1.0;
    double wait = (v = ping_option(block, "-w")) ? std::strtod(v, nullptr) : 0.5;
    u32 wait_ms = wait > 0 ? static_cast<u32>(wait * 1000) : 0;
    useconds_t pause_us = pause > 0 ? static_cast<useconds_t>(pause * 1000000) : 0;

    u32 address = 0, iface = 0;
    if (!resolve(block, target, &address, &iface))
        return;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    u32 replies = 0;
    for (long i = 0; count < 0 || i < count; i++) {
        ping_once(iface, to, wait_ms, strict, target, replies);
        if (ctrl_c_waiting())
            break;
        usleep(pause_us);
    }
}
