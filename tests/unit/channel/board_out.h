// What the board put out during a channel test: the console's print driver
// and the events on the call-server send queue.
#pragma once
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "control/kalipmsg.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "runtime/lineif.h"
#include "tests/unit/printed.h"

// What the board printed since the last call.
inline std::string console_text()
{
    return printed_text();
}

// Calls f(call id, code, data) for each event the board queued on queue
// (opened for receiving) since the last call.
template <class F> void take_events(i32 queue, F f)
{
    u8 buf[1024];
    while (ptMsgQReceive(queue, buf, sizeof buf) > 0) {
        u32 sub = 0;
        const u8 *p1 = nullptr, *p2 = nullptr;
        u16 l1 = 0, l2 = 0;
        if (ptMsgQGetParamType3(buf, &sub, &p1, &l1, &p2, &l2) == 0 && p2 && l2 >= KLP_HDR_LEN) {
            u32 id;
            std::memcpy(&id, p2, 4);
            f(id, p2[KLP_CODE], std::vector<u8>(p2 + KLP_HDR_LEN, p2 + l2));
        }
    }
}
