// What the e-mail worker's shared part (its thread and step, the queue
// print and the deletion after mailing) takes from the build's own worker
// file.
#pragma once
#include "board/types.h"

#include <mutex>

struct ChannelMailHooks;
struct vm_q_msg;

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

// The head entry as the step has it: taken (its mail may be under way) or
// finished (its deletion after mailing is decided). The state, the entry's
// delete and cancel flags and head itself change under the step's head
// lock, which vm_q_hold_head takes (and gives the state) for as long as its
// result lives.
enum VmQHeadState { HEAD_WAITING, HEAD_TAKEN, HEAD_FINISHED };
std::unique_lock<std::mutex> vm_q_hold_head(VmQHeadState *state);

// Each build's own parts of the step: the trace of a mail's end (r as
// email_send gave it), and the hooks it binds for the voice channel engine
// besides vm_q_is_running. (Its entry header says which entries are
// skipped and which mails go again: vm_q_skipped, vm_q_send_again.)
void vm_q_trace_sent(u32 index, const vm_q_msg &m, int r);
void mail_bind_own(ChannelMailHooks &h);

// The detail print's form of a text field that may be empty.
const char *vm_q_text_or_null(const char *text);

inline u32 vm_q_next(u32 i, u32 size)
{
    return i + 1 == size ? 0 : i + 1;
}
