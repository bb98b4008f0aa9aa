// The steps of the raw sender and of the ARP wait that the two programs
// take apart (each program links one file of each).
#pragma once
#include "board/types.h"

struct xsend_if;

struct udp_send {
    u32 src, dst;       // host order
    u16 sport, dport;
    u8 tos, ttl;
    bool checksum;
};

// How sendtomac puts a datagram on the wire; called with the sender locked.
int sendtomac_wire(u32 interface, xsend_if *xi, const udp_send &u, const u8 *data, u32 length, int flags,
                   const u8 *mac);
// One frame, no tag room: the frame's length, or -9 when it was not sent.
int xsend_one_frame(xsend_if *xi, const udp_send &u, const u8 *data, u32 length, int flags, const u8 *mac);
// One frame or IPv4 fragments, with room for the driver's VLAN tag.
int xsend_udp(u32 interface, xsend_if *xi, const udp_send &u, const u8 *data, u32 length, int flags,
              const u8 *mac);

// An ARP reply whose sender is the board's own address: true when it is the
// answer (asked_own: the wait is for the own address).
bool xarp_ownSender(u32 own_ip, bool asked_own, bool mac_is_source);
