/*
 * Starting values of the board's network identity, with no VLAN tag.
 */
#include "runtime/netident.h"

u32 g_local_ip;
u8 g_macaddr[6];
u16 g_wVlanTag = 65535;
u8 g_oPriorityTag;
u8 g_ucDSCP;
