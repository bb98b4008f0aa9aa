// Call-id set.
#include "control/callid.h"

u32 g_call_id[9];
u8 g_oslot;
u16 g_wslot;
u32 g_callid_send;
u8 g_oTempKESPMacAddr[7];
