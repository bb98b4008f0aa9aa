// Receipt of call-server orders from the APP_MAIN queue and their dispatch
// by order code, on the main thread.
#pragma once
#include "board/types.h"

// One queue message as received from APP_MAIN (at most 1024 bytes).
void process_kalip_msg(const u8 *queueMessage);
// Calls the handler of the message's code; message is the envelope.
void process_rumo_cmdevt(u8 slot, u8 *message, u16 length);
// Orders served before the first call-id set (every call id still 0).
bool kalip_order_allowed_unregistered(u8 code);
