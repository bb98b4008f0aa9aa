// Interfaces, routes, ARP table entries, the Ethernet port's 802.1Q tag and
// the kernel's IP settings.
//
// Interfaces are named by number: 0 "eth0" (LAN port), 1 "wan0", 2 "eth1"
// (DSP side). IPv4 addresses are u32 in host byte order (first octet in the
// most significant byte) unless a socket address is passed.
#pragma once
#include "board/types.h"

#include <netinet/in.h>

struct rtentry;

enum { NETIF_ETH0 = 0, NETIF_WAN0 = 1, NETIF_ETH1 = 2, NETIF_COUNT = 3 };

// "eth0", "wan0", "eth1", or nullptr for any other number.
const char *netif_name(u32 interface);
// The number of a name of the fixed table, or -1.
int netif_index_of(const char *name);

// Requests about the interface of a name, on the caller's socket: the
// ioctl's result (errno as it leaves it); the output is set only on success.
// Addresses are in network byte order as the kernel gives them. With
// NETIF_OWN_SOCKET the request opens a datagram socket of its own for the
// one request: -2 (errno kept) when it cannot.
enum { NETIF_OWN_SOCKET = -1 };
int netif_get_addr(int sock, const char *name, u32 *address);
int netif_get_netmask(int sock, const char *name, u32 *mask);
int netif_get_hwaddr(int sock, const char *name, u8 mac[6]);
int netif_get_flags(int sock, const char *name, short *flags);
int netif_set_flags(int sock, const char *name, short flags);
int netif_get_mtu(int sock, const char *name, int *mtu);

// Ethernet driver tag requests (interface 0/1): 0; -1 bad interface;
// -2 no socket; -3 the driver refused (outputs untouched). A null output
// pointer is skipped.
int getvlantag(u32 interface, u32 *priority, u32 *vlan);
int setvlantag(u32 interface, u32 priority, u32 vlan);
// getvlantag on a socket the caller keeps open (the raw-send path asks for
// every datagram): 0, -1 bad interface, -3 refused.
int netif_vlan_get(int fd, u32 interface, u32 *priority, u32 *vlan);
int resetvlantag(u32 interface);

// Kernel ARP table (interface 0/1). setarpentry: 0; -1000 bad interface;
// -1001 MAC missing; -1002 no socket; minus the error number on refusal.
int setarpentry(u32 interface, u32 ip, const u8 *mac, u32 permanent);
// 0 with the MAC; -1000 bad interface; -1001 MAC missing; -1002 no socket;
// -4 no complete entry for the address.
int getarpentry(u32 interface, u32 ip, u8 *mac);
// 0; -1000; -1002; minus the error number on refusal.
int delarpentry(u32 interface, u32 ip);

// Network route (address & mask)/mask on interface 0/1/2 without gateway:
// -1 bad interface or mask, -2 no socket, else 0.
int route(u32 interface, u32 address, u32 mask);
// With a gateway: the default route through it; without: the network route.
// Bound to the named device, which must be one of the fixed table. Result 0,
// or the positive error number.
int add_route(int sock, const char *ifname, u32 destination, u32 gateway, u32 mask);
// Deletes the kernel route that matches the entry (destination, gateway,
// mask, device); 0 or the positive error number.
int del_route(int sock, const rtentry *entry);
// Entry n (0-based) of the kernel route table; n when it exists, else the
// number of entries. The interface name is copied (15 characters at most)
// into the buffer entry->rt_dev points to, when it points to one (16 bytes).
int get_route(i32 n, rtentry *entry);
// 1 when the kernel holds a route with exactly that destination, mask and
// gateway, else 0.
int checkroutes(u32 network, u32 mask, u32 gateway);
// Adds (add != 0) or deletes a static route through the shell's route
// command on eth0 (interface 0) or wan0 (any other). The mask must be a
// netmask, the network must lie within it and a gateway (0 = none) must be a
// unicast address: -1 otherwise, nothing run. Result: the command's status.
int staticroutes(u32 add, u32 network, u32 mask, u32 gateway, u32 interface);
// Deletes every route of an interface; the number deleted, -1 bad interface.
int routedelete(u32 interface);
// Prints the routes of an interface; their number, -1 bad interface.
int routeprint(u32 interface);

// Dotted text in the next of 16 rotating buffers: each result stays valid
// for 16 further calls.
const char *ipv4_inet_htoa(u32 ip);
// Strict dotted-quad text ("a.b.c.d", each 0-255, decimal without leading
// zeros, nothing else) to a host-order address: 1, or 0 for anything else
// (out untouched). The one check of addresses that operators type.
int ipv4_inet_atoh(const char *text, u32 *out);
// True for a contiguous netmask (0.0.0.0 and 255.255.255.255 included).
bool ipv4_is_netmask(u32 mask);
// True for an address a host may carry: not 0, not broadcast, not
// multicast or reserved class E, not loopback.
bool ipv4_is_unicast(u32 ip);
// address & mask with every bit below the mask's lowest set bit set to 1.
u32 getbcastaddress(u32 address, u32 mask);
void set_sockaddr(sockaddr_in *sa, u32 address, u16 port);

// Interface set-up through the socket requests (interface 0/1/2):
// address 0xFFFFFFFF only brings it up; 0 takes it down; otherwise address,
// mask (0 keeps the current one) and broadcast, and with gateway and mask
// the interface's routes are replaced by its network route and, on eth0,
// the default route through the gateway. A MAC that differs from the
// current one is set first. 0, -1 bad interface, -2 no socket, -3 interface
// not found, -4 refused by the kernel.
int ifconfig(u32 interface, u32 address, u32 mask, u32 gateway, const u8 *mac);
// The set-up itself, for any of the board's interfaces; ifconfig is the
// build's own choice of which it serves.
int ifconfig_interface(u32 interface, u32 address, u32 mask, u32 gateway, const u8 *mac);
// Reads address, mask and hardware address (each output may be null):
// 0, -1 bad interface, -2 no socket, -3 not readable.
int ipconfig(u32 interface, u32 *address, u32 *mask, u8 *mac);
// Renames an interface (both names 1-15 characters of [A-Za-z0-9._-]).
// 0, -1 on failure.
int ifchangename(const char *oldname, const char *newname);
int enableemac();

// Kernel IP settings (made under /proc/sys of the board's namespace).
// Default time-to-live = value & 0xFF: 0, or -2 when refused.
int setipoptions(u32 unused, u32 value);
// Forced IGMP version of all interfaces: 0, or -2 when refused.
int setigmpversion(u32 unused, u32 version);
// TCP keep-alive time, interval and probes: 0, or minus a mask of the
// settings refused (1 time, 2 probes, 4 interval).
int settcpkeepalive(u32 time, u32 interval, u32 probes);

