// Board gateway: the board kernel answers an interface's gateway on its
// private request 0x8939.
#include "board/netgw.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int board_get_gateway(const char *ifname, u32 *gw_net_order)
{
    // Any IPv4 socket will do; it only carries the interface request.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    // A name longer than the field is cut to 15 characters and still ends in NUL.
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
    int rc = ioctl(s, 0x8939, &ifr);
    // Saved before close(), which could replace the driver's errno.
    int err = errno;
    close(s);
    if (rc < 0) {
        errno = err;
        return -1;
    }
    // The output is optional: with a null pointer the call only tells whether the driver answered.
    // The address is already in network order and is copied as it is.
    if (gw_net_order) {
        const sockaddr_in *sin = reinterpret_cast<const sockaddr_in *>(&ifr.ifr_addr);
        *gw_net_order = sin->sin_addr.s_addr;
    }
    return 0;
}
