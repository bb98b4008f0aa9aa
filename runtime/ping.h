// ICMP echo client of the console's ping command, with the small gateway
// cache it resolves next hops through, and an IGMP query sender.
#pragma once
#include "board/types.h"

#include <netinet/in.h>
#include <sys/time.h>

enum { PING_ICMP_ID = 0xF55A, PING_DATA_LEN = 32 };

// Sends one echo request on interface 0/1 to the destination through the
// next hop's MAC (the destination on the link, else the gateway of the
// kernel's default route, else the destination itself) and waits for the
// reply (time-out 0 counts as 1 ms). With strict, ARP answers and the reply
// must come from the next hop's own MAC. With a time value, it receives
// half the interval between sending the request and receiving the reply.
// 0 reply; -1 no ICMP context; -2 bad interface; -3 no device or buffer;
// -4 next hop not resolved; -6 no reply in time (or request not sent).
// The gateway cache is used under the ping lock.
int ping(u32 interface, const sockaddr_in *destination, u32 timeout_ms, u32 strict, timeval *time);

// The older build's echo (its own file): the destination's own MAC is
// resolved (strictly with no_proxy_arp), with no gateway, and the reply must
// come from that MAC; no time is taken. 0 reply, else the codes above.
int ping(u32 interface, const sockaddr_in *destination, u32 timeout_ms, u32 no_proxy_arp);

// Gateway cache, one entry per interface number 0-3 (others ignored).
u32 gw_getip(u32 interface);
void gw_sethwaddr(u32 interface, u32 gateway, const u8 mac[6]);
int gw_gethwaddr(u32 interface, u32 *gateway, u8 mac[6]);
// Forgets every cached gateway (tests, and a changed network).
void gw_clear();

// Half the interval from sent to received (both monotonic): what ping
// reports.
timeval ping_half_interval(const timeval &sent, const timeval &received);

// Sends one IGMP membership query for the group to the destination's
// multicast MAC on interface 0/1: 0 sent, -2 bad interface, -3 no device,
// -5 not sent. Addresses in host order.
int igmpquery(u32 interface, u32 destination, u32 unused, u32 group);
