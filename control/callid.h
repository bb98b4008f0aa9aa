// Call-id set: the call ids of the board's slots and the envelope values
// that the call server gives with them.
#pragma once
#include "board/types.h"

// What the call-id set gave, written by the main loop. The call id of a
// slot (0..8), 4 bytes as received; a slot forgotten holds FE FE FE FE.
u32 call_id(u8 slot);
void forget_call_id(u8 slot);
// The envelope's slot and element 72 (its two bytes as received), put on
// every message to the call server; both 0 until a call-id set.
u8 env_slot();
u16 wslot();
void forget_slots();
// Element 96 (the call id) goes on every sent message.
bool send_call_id();
// Forgets the server a repeated call-id set came from.
void forget_temp_server_mac();
// The call servers' private networks (network byte order), 0 when none.
u32 priv_ip();
u32 priv_netmask();
u32 priv2_ip();
u32 priv2_netmask();
// The restart count a restart order carried (four hex digits).
void note_reset_count(const char *count);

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
