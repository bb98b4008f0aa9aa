// Bench gateway: the kernel here has no gateway request, so the gateway is
// the one of the interface's default route in the route table.
#include "board/netgw.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int board_get_gateway(const char *ifname, u32 *gw_net_order)
{
    FILE *f = fopen("/proc/net/route", "r");
    if (!f)
        return -1;
    char line[256];
    // The first line names the columns.
    bool found = false;
    u32 gw = 0;
    if (fgets(line, sizeof line, f)) {
        while (fgets(line, sizeof line, f)) {
            char name[21] = {0};
            unsigned long dst = 0, via = 0, mask = 0;
            unsigned flags = 0;
            // Interface, destination, gateway, flags, reference count, use,
            // metric, mask; the addresses are in network byte order.
            if (sscanf(line, "%20s %lX %lX %X %*d %*u %*d %lX", name, &dst, &via, &flags,
                       &mask) != 5)
                continue;
            if (strcmp(name, ifname) != 0 || dst != 0 || mask != 0 || via == 0 ||
                !(flags & 0x2u /* gateway */))
                continue;
            gw = static_cast<u32>(via);
            found = true;
            break;
        }
    }
    fclose(f);
    if (!found) {
        errno = ENOENT;
        return -1;
    }
    if (gw_net_order)
        *gw_net_order = gw;
    return 0;
}
