// Restart orders and the dual and geo-redundant call servers.
#pragma once
#include "board/types.h"

// The call servers' addresses as texts: the dual and geo-redundant servers
// of the call-id set (callid.cpp) and the restart orders (restart.cpp) write
// them on the main loop; the servers the board obeys are checked against
// them (callserver.cpp).
extern char g_szCCMIpAddr[20];
extern char g_szCCMMacAddr[20];
extern char g_szLCMIpAddr[20];
extern char g_szLCMMacAddr[20];
extern char g_geoccmip[8][20];

void init_dual_ip_variables();

void cmd_restart(u8 slot, u8 *elements, u16 length);
void kest_restart(u8 slot, u8 *elements, u16 length);
void parse_dualip_cmd_restart(u8 slot, u8 *elements, u16 length, const char *address);
void init_flashing_control();
