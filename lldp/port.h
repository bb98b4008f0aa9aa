// The agent's port record (one per served interface; only "eth0" becomes
// one), the port list the agent thread owns, and the copy of the first
// port's values that other threads read.
#pragma once
#include "board/types.h"
#include "lldp/tlv.h"

// One neighbour identity (chassis ID and port ID) and its last TLVs.
struct lldp_msap {
    lldp_msap *next;
    u8 *id;                 // owned
    u32 length;
    lldp_tlv_list *tlv_list;
    u16 rxInfoTTL;
};

struct lldp_rx_port {
    u8 *frame;              // owned, framesize bytes
    u32 framesize;
    i32 recvsize;
    u8 state;
    u8 rcvFrame;
    u8 rxInfoAge;
    u16 rxTTL;
    u64 statsFramesDiscardedTotal;
    u64 statsFramesInErrorsTotal;
    u64 statsFramesInTotal;
    u64 statsNeighboursDropped;   // new identities refused by a full cache
};

struct lldp_tx_port {
    u8 *frame;              // owned, framesize bytes; zero between sends
    u32 framesize;
    u64 sendsize;
    u8 state;
    u16 txTTL;
    u16 msgTxHold;
    u16 msgTxInterval;
    u16 txDelay;
    u16 txTTR;
    u16 txDelayWhile;
    u64 statsFramesOutTotal;
};

struct lldp_port {
    lldp_port *next;
    int socket;
    char if_name[16];
    u32 if_index;
    u32 mtu;
    u8 source_mac[6];
    u8 source_ipaddr[4];    // network order; 0.0.0.0 when unknown
    lldp_rx_port rx;
    lldp_tx_port tx;
    u8 portEnabled;
    u8 adminStatus;
    u8 rxChanges;
    u8 tick;
    lldp_msap *msap_cache;
    u32 msap_count;
};

constexpr u8 LLDP_ENABLED_RX_TX = 3;
constexpr u8 LLDP_ENABLED_RX_ONLY = 2;
// Room for a whole frame beyond the MTU: Ethernet header and one 802.1Q tag.
constexpr u32 LLDP_RX_HEADROOM = 14 + 4;

// Head of the port list; touched by the agent thread only.
lldp_port *lldp_first_port();
void lldp_set_first_port(lldp_port *p);

// A zeroed port for the interface with its frame buffers (receive: MTU plus
// the headroom; transmit: MTU - 2); null when memory is short. The socket
// is the caller's and is closed by lldp_port_free.
lldp_port *lldp_port_alloc(const char *if_name, u32 if_index, int socket, u32 mtu);
// Releases the neighbour cache, both buffers, the socket and the port.
void lldp_port_free(lldp_port *port);
// The port's machines as a new port starts them; sends the first LLDPDU.
void lldp_port_start(lldp_port *port);
// One one-second tick of the port: transmit machine, then receive machine.
void lldp_port_tick(lldp_port *port);
// One frame in the receive buffer (recvsize bytes) to the receive machine.
void lldp_port_frame(lldp_port *port);

// Reads the interface's MAC and IPv4 address into the port.
void refreshInterfaceData(lldp_port *port);
// One recvfrom into the receive buffer; the count (also in recvsize).
i32 lldp_read(lldp_port *port);
// Sends sendsize bytes of the transmit buffer; the count.
i32 lldp_write(lldp_port *port);

// What the views show of the first port, as the agent last published it.
struct lldp_port_view {
    char if_name[16];
    u32 if_index;
    u8 source_mac[6];
    u8 source_ipaddr[4];
    u16 txTTL;
};
// The agent publishes after a change of these values and clears it when
// it releases its ports.
void lldp_port_view_publish(const lldp_port *port);
void lldp_port_view_clear();
// True with a copy when the agent has a port.
bool lldp_port_view_get(lldp_port_view *out);
