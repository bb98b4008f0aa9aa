// The board's own network identity and the DiffServ and VLAN values of its
// frames. The start-up and the call server's orders set them on the main
// thread, the LLDP agent's network policy sets DSCP and priority on its own
// thread; the packet stack, the DSP library and the ping client read them.
// They live in the record of shared values (runtime/values.cpp).
#pragma once
#include "board/types.h"

u32 own_ip();                 // network byte order
void set_own_ip(u32 ip);
const u8 *own_mac();          // 6 bytes
void set_own_mac(const u8 *mac);
u16 own_vlan_tag();           // 65535 untagged
void set_own_vlan_tag(u16 tag);
u8 own_priority_tag();
void set_own_priority_tag(u8 priority);
u8 own_dscp();
void set_own_dscp(u8 dscp);
