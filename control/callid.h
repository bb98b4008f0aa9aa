// Call-id set: the call ids of the board's slots and the envelope values
// that the call server gives with them.
#pragma once
#include "board/types.h"

extern u32 g_call_id[9];     // 4 bytes each, as received
extern u8 g_oslot;
extern u16 g_wslot;          // element 72, its two bytes as received
extern u32 g_callid_send;    // element 96 goes on every sent message
extern u8 g_oTempKESPMacAddr[7];
