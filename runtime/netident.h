// The board's own network identity and the DiffServ and VLAN values of its
// frames. The start-up and the call server's orders set them; they live on
// this floor because the packet stack, the DSP library and the ping client
// read them.
#pragma once
#include "board/types.h"

extern u32 g_local_ip;     // network byte order
extern u8 g_macaddr[6];
extern u16 g_wVlanTag;     // 65535 untagged
extern u8 g_oPriorityTag;
extern u8 g_ucDSCP;
