// The transmit machine of a port and the information LLDPDU it sends.
#pragma once
#include "board/types.h"
#include "lldp/port.h"

enum : u8 {
    TX_LLDP_INITIALIZE = 0,
    TX_IDLE = 1,
    TX_SHUTDOWN_FRAME = 2,
    TX_INFO_FRAME = 3,
};

// The LLDP multicast destination of every LLDPDU.
extern const u8 LLDP_MULTICAST_MAC[6];
constexpr u16 LLDP_ETHERTYPE = 0x88CC;
constexpr u32 LLDP_MIN_FRAME = 64;

void txInitializeLLDP(lldp_port *port);
void txChangeToState(lldp_port *port, u8 state);
void txStatemachineRun(lldp_port *port);
// Builds the information LLDPDU into the transmit buffer; sets sendsize.
void mibConstrInfoLLDPDU(lldp_port *port);
// Sends the buffer, clears what was sent and counts it; 0.
int txFrame(lldp_port *port);
const char *txStateFromID(u8 state);

// Builders of the basic TLVs (null when memory is short or the value is empty).
lldp_tlv *create_chassis_id_tlv(const lldp_port *port);
lldp_tlv *create_port_id_tlv(const lldp_port *port);
lldp_tlv *create_ttl_tlv(const lldp_port *port);
lldp_tlv *create_port_description_tlv(const lldp_port *port);
lldp_tlv *create_system_name_tlv(const lldp_port *port);
lldp_tlv *create_system_description_tlv(const lldp_port *port);
lldp_tlv *create_system_capabilities_tlv(const lldp_port *port);
lldp_tlv *create_management_address_tlv(const lldp_port *port);
lldp_tlv *create_end_of_lldpdu_tlv(const lldp_port *port);
