// Removes the stack's queues that an earlier run left behind, so that each
// test starts from empty queues.
#pragma once
#include "control/ptstack/mqemu.h"

#include <sys/msg.h>

inline void remove_stack_queues()
{
    for (int k = PT_MQ_KEY_BASE; k < PT_MQ_KEY_BASE + PT_MQ_NAMES; k++) {
        int id = msgget(k, 0);
        if (id >= 0)
            msgctl(id, IPC_RMID, nullptr);
    }
}
