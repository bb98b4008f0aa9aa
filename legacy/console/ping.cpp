// The older build's "ping": a dotted IPv4 address only, on eth0, with the
// count, interval and wait options; a reply shows no time.
#include "console/cmds.h"
#include "console/mnt.h"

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
    // Starts at 1 to skip the command word; the first argument holding the option wins. The value
    // must be attached, as "-c5" gives "5", since a separate word would be taken as the target.
    for (i32 i = 1; i < block->count; i++)
        if (const char *p = std::strstr(block->word[i], opt))
            return p + 2;
    return nullptr;
}

bool ctrl_c_waiting()
{
    u8 c;
    // A result of 0 means a character was read, and 3 is Ctrl-C. Other keys are consumed here and
    // dropped.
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
        return;
    }
    const char *target = nullptr;
    // The first word without a leading dash is the target; later ones are ignored.
    for (i32 i = 1; i < block->count && !target; i++)
        if (block->word[i][0] != '-')
            target = block->word[i];
    if (!target) {
        mt_printf(" no or invalid ip-address!\n\r");
        return;
    }
    u32 address = 0;
    // The parsed address is in host order, hence the htonl when the socket address is filled.
    if (!ipv4_inet_atoh(target, &address)) {
        mt_printf(" no or invalid ip-address!\n\r");
        return;
    }
    bool strict = option(block, "-n") != nullptr;
    const char *v;
    // A negative count repeats until Ctrl-C; zero, or text that is no number, sends nothing.
    long count = (v = option(block, "-c")) ? std::strtol(v, nullptr, 10) : 3;
    double pause = (v = option(block, "-i")) ? std::strtod(v, nullptr) : 1.0;
    double wait = (v = option(block, "-w")) ? std::strtod(v, nullptr) : 0.5;
    // Negative values become 0 before the cast, as converting them to unsigned is undefined. The
    // default 0.5 gives 500 ms.
    u32 wait_ms = wait > 0 ? static_cast<u32>(wait * 1000) : 0;
    useconds_t pause_us = pause > 0 ? static_cast<useconds_t>(pause * 1000000) : 0;

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    for (long i = 0; count < 0 || i < count; i++) {
        int r = ping(0, &to, wait_ms, strict ? 1 : 0);
        if (r != 0)
            mt_printf(" ping, failure(%d)\n\r", r);
        else
            mt_printf(" ping, reply from %s\n\r", target);
        // Polled once a round, so a Ctrl-C typed during the pause ends the loop only after the
        // next echo.
        if (ctrl_c_waiting())
            break;
        usleep(pause_us);
    }
}
