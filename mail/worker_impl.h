// What the e-mail worker's shared part (its thread, the queue print and the
// deletion after mailing) takes from the build's own worker step.
#pragma once
#include "board/types.h"

// The thread body: the step loop until thread_done.
void *vmsg_q_check_thread(void *argument);
// What the build's worker does first in its thread (the main build ignores
// broken pipes there).
void mail_worker_starts();
// After a step took an entry off the ring: without a registration the
// ring is emptied (shared).
void vm_q_check_registered();
// The delete option of the entry at index, read as the step keeps it.
u8 vm_q_del_flag(u32 index);

inline u32 vm_q_next(u32 i, u32 size)
{
    return i + 1 == size ? 0 : i + 1;
}
