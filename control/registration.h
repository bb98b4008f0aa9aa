// Registration with the call server and the keep-alive polls.
#pragma once
#include "board/types.h"

extern u8 g_bset_callid;
extern u8 g_bset_cadence;
extern i32 retry_interval;
extern i32 retry_cnt;
extern u8 g_bunicast;
extern u8 g_reset_cause;
extern u16 g_wkesp_polling;
extern u16 g_wEventPolling;
extern u32 g_stunmapped_ipaddr;
extern u16 g_stunmapped_port;
extern u8 g_kest_in_natenv;

void process_registration();
int send_kalip_regmsg(u8 unicast, u8 cause);
// Builds the registration element list into out (at least 80 bytes); its length.
u16 build_kalip_regmsg(u8 *out, u8 cause);
void process_polling();
// Ticks that only count (control/idleticks.h).
u32 process_registration_due();
void process_registration_skip(u32 n);
u32 process_polling_due();
void process_polling_skip(u32 n);
void Cmd_Polling(u8 slot, u8 *elements, u16 length);
void Polling_Event();
void polling_ack(u8 slot);
void end_of_recv_cmd();
