// The NAT discovery client's state: one record, kept by the client
// (natcli.cpp) and advanced by the stack's side of its answers (ptnat.cpp).
// No other file of the stack includes this; they ask the client's functions.
// The main loop starts a run, the receive thread advances it; as before
// the record has no lock of its own.
#pragma once
#include "board/types.h"

struct StunClientState {
    u8 enabled;                 // client switched on (start flags, or the order)
    u8 report_by_msgq;          // results go to the main queue
    u8 proc;                    // procedure of the run (0..2)
    u8 step;                    // current test step; STUN_STEPS when none runs
    u32 state[6];               // state word per step, [STUN_OVERALL] the run's
    u16 error_code;             // of the last error response
    u32 mapped_ip;              // mapped signalling address, host order
    u16 mapped_port;
    u32 server2_ip;             // second discovery server, host order
    u16 server2_port;
    // Source element and sender of the last request and of the last response.
    u32 req_tlv_ip, req_sock_ip;
    u16 req_tlv_port, req_sock_port;
    u32 rep_tlv_ip, rep_sock_ip;
    u16 rep_tlv_port, rep_sock_port;
    // Destination element of the last discovery message received.
    u32 msg_dst_ip;
    u16 msg_dst_port;
    u32 timer;                  // the step's time-out, PT_TMR_INVALID_ID when none
};

StunClientState &stun_client();
