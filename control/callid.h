// Call-id set: the call ids of the board's slots and the envelope values
// that the call server gives with them.
#pragma once
#include "board/types.h"

extern u32 g_call_id[9];     // 4 bytes each, as received
extern u8 g_oslot;
extern u16 g_wslot;          // element 72, its two bytes as received
extern u32 g_callid_send;    // element 96 goes on every sent message
extern u8 g_oTempKESPMacAddr[7];
extern u32 g_priv_ipaddr;          // network byte order
extern u32 g_priv_netmask;
extern u32 g_dw2ndPrivateIpAddr;
extern u32 g_dw2ndPrivateNetMaskAddr;
extern char g_reset_cnt[5];

int check_all_msp_ch_state();
void callid_set_ack(u8 slot, u8 envSlot, u8 *elements, u16 length);
void parse_callid_set(u8 slot, u16 length, u8 *elements);
void parse_dualip_callid_set_ack(u8 slot, u8 *elements, u16 length);

// The call servers a board accepts (control/callserver.cpp; the older
// build, which knows only its primary call server, has its own file).
// The second and the geo-redundant servers of a call-id set.
void callid_dual_ip(u8 slot, u8 *elements, u16 length);
// A repeated call-id set naming the server at this dotted address is taken.
bool callid_repeat_server_known(const char *ip);
// A restart order by address (IE 45 = 2) names a server the board obeys.
bool restart_server_known(u8 slot, u8 *elements, u16 length, const char *ip);
// Static routes towards the call servers' private networks.
void callid_private_routes();
