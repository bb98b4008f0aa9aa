// The gateway of a network interface, as the kernel holds it.
#pragma once
#include "board/types.h"

// Answers the gateway of interface ifname in *gw_net_order (network byte
// order; gw_net_order may be null). Returns 0, or -1 with errno set when the
// gateway cannot be had. On the board this is the board kernel's private
// gateway request 0x8939 on a UDP socket; on the bench it is the gateway of
// the interface's default route (destination and mask 0.0.0.0) in
// /proc/net/route, the first one in file order; an interface without one
// answers -1 (ENOENT).
int board_get_gateway(const char *ifname, u32 *gw_net_order);
