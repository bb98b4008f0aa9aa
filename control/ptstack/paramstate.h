// The parameter protocol's state: one record, kept by its messages
// (paramproto.cpp) and its handling on the receive thread (ptparam.cpp).
#pragma once
#include "board/types.h"

struct ParamState {
    u16 session_id;     // 0: no session
    u16 seq = 1;        // sequence number of the next request
    u32 dst_ip;         // the session's peer, host order
    u8 local_mac[6];    // the board's MAC as the protocol took it
    u8 ta_notify;       // requests are reported to the application
};

ParamState &param_state();
