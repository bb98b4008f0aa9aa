// What the call-id set gave the board: one record, kept by control/callid.cpp.
// Other modules use the functions of control/callid.h. The main loop
// writes it; the call ids and slots are also read by the threads that send
// to the call server (voice channels, console reports).
#pragma once
#include "board/types.h"

struct CallidState {
    u32 call_id[9];       // per slot, 4 bytes each as received
    u8 env_slot;          // the envelope's slot, put on every sent message
    u16 wslot;            // element 72, its two bytes as received
    u32 send_call_id;     // element 96 goes on every sent message
    u8 temp_kesp_mac[7];  // the server a repeated call-id set came from
    u32 priv_ip, priv_mask;   // the call servers' private networks,
    u32 priv2_ip, priv2_mask; // network byte order
    char reset_cnt[5];    // the restart count, four hex digits
};

CallidState &callid_state();
