// The stack's queues as the tests see them: removal of what an earlier run
// left behind, so that each test starts from empty queues, and the
// messages the stack queued for a reader.
#pragma once
#include "control/ptstack/mqemu.h"
#include "control/ptstack/msgq.h"

#include <sys/msg.h>
#include <vector>

inline void remove_stack_queues()
{
    for (int k = PT_MQ_KEY_BASE; k < PT_MQ_KEY_BASE + PT_MQ_NAMES; k++) {
        int id = msgget(k, 0);
        if (id >= 0)
            msgctl(id, IPC_RMID, nullptr);
    }
}

// One queued type-3 message: sender, code, sub-message and payload.
struct StackMsg {
    u8 sender, code;
    u32 sub;
    std::vector<u8> payload;
};

// Everything waiting on a non-blocking receive handle.
inline std::vector<StackMsg> drain_stack_queue(i32 q)
{
    std::vector<StackMsg> out;
    PtMsgQMsg m;
    while (ptMsgQReceive(q, m.b, sizeof m.b) > 0) {
        StackMsg a{};
        const u8 *p2 = nullptr;
        u16 l2 = 0;
        a.sender = m.b[0];
        a.code = m.b[1];
        ptMsgQGetParamType3(m.b, &a.sub, nullptr, nullptr, &p2, &l2);
        a.payload.assign(p2, p2 + l2);
        out.push_back(a);
    }
    return out;
}
