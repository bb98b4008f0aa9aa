// The receive machine of a port and its neighbour cache.
#pragma once
#include "board/types.h"
#include "lldp/port.h"

enum : u8 {
    LLDP_WAIT_PORT_OPERATIONAL = 4,
    DELETE_AGED_INFO = 5,
    RX_LLDP_INITIALIZE = 6,
    RX_WAIT_FOR_FRAME = 7,
    RX_FRAME = 8,
    DELETE_INFO = 9,
    UPDATE_INFO = 10,
};

// Neighbour identities a port keeps at most; a new one beyond is dropped.
constexpr u32 LLDP_MSAP_CACHE_MAX = 32;

void rxInitializeLLDP(lldp_port *port);
void rxChangeToState(lldp_port *port, u8 state);
void rxStatemachineRun(lldp_port *port);
const char *rxStateFromID(u8 state);
// Checks and parses the frame in the receive buffer; the errors found.
int rxProcessFrame(lldp_port *port);
// Takes the entry (and its identity and TLVs) into the cache.
void update_msap_cache(lldp_port *port, lldp_msap *entry);
// Removes the entries whose time-to-live has run out.
void mibDeleteObjects(lldp_port *port);
// Removes every cache entry (the port is being released).
void mibDeleteAll(lldp_port *port);
