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

void rxInitializeLLDP(lldp_port *port);
void rxStatemachineRun(lldp_port *port);
// Removes every cache entry (the port is being released).
void mibDeleteAll(lldp_port *port);
