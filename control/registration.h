// Registration with the call server and the keep-alive polls.
#pragma once
#include "board/types.h"

// Registration state, written by the main loop. Registered: the call
// server gave the board its call id and ended its orders (its cadence);
// registered() is also read by the mail and console threads.
bool registered();
bool has_call_id();
bool has_cadence();
void note_call_id_given();
void forget_registration();
// Main-loop ticks (10 ms) until the next registration: set, or put off.
void registration_retry_in(i32 ticks);
void registration_retry_later(i32 ticks);
// The next registration goes to the server's own address.
void register_unicast();
// The round of group registrations and the count of link losses start anew.
void reset_registration_tries();
// Cause sent with the next registration.
void set_reset_cause(u8 cause);
// Forgets the mapped address the NAT discovery found.
void forget_mapped_addr();
// Ticks since the call server's last poll, and since the answer to the
// board's own last poll (the console shows them).
u16 kesp_poll_ticks();
u16 event_poll_ticks();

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
