// The registration's state: one record, kept by the registration and its
// watches (registration.cpp, polling.cpp, cadence.cpp, natsteps.cpp).
// Other modules use the functions of control/registration.h. The main loop
// writes it; registered() is also read by the mail and console threads.
#pragma once
#include "board/types.h"

struct RegState {
    u8 callid_set;   // the call server gave the board its call id
    u8 cadence_set;  // ... and ended its orders (0x21): registered
    i32 retry_ticks; // main-loop ticks until the next registration
    i32 retries;     // registrations of this round, and link losses
    u8 unicast;      // the next registration goes to the server's address
    u8 reset_cause;  // sent with the next registration
    u16 kesp_polls;  // ticks since the call server's last poll (0: none yet)
    u16 event_polls; // ticks since the answer to the board's last poll
    // Mapped address the NAT discovery found (host order) and whether the
    // call server sits behind a NAT itself.
    u32 mapped_ip;
    u16 mapped_port;
    u8 kest_in_nat;
};

RegState &reg_state();
