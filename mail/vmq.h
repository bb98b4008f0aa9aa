// The e-mail queue: one entry per voice message to be mailed, copied by
// value from its order, in a ring that the e-mail worker drains in order.
#pragma once
#include "board/types.h"

#include <netinet/in.h>

#include <atomic>

// The entry layout and the ring's size are the program's own.
#include "vmb_profile.h"
#if VMB_PROFILE_OLDER_BUILD
#include "legacy/mail/vmq_entry.h"
#else
#include "mail/vmq_entry.h"
#endif

// The ring: the producers (main thread, console) append at tail under
// vm_q_producer_lock; the e-mail worker alone moves head.
struct vm_q_ring {
    std::atomic<u32> head;
    std::atomic<u32> tail;
    vm_q_msg msg[VM_Q_SIZE];
};
// The mails: the main thread queues (tail), the mail worker serves
// (head).
extern vm_q_ring vm_q;

// Clears one entry and marks its socket and files closed.
void init_processed_vmsg_q(u32 index);
// 0, or -1 when the ring is full (1,499 entries wait).
int voice_message_queue(vm_q_msg entry);
// 1 when mails wait or one is being sent.
int vm_q_is_running();
// The worker's sleep: until an entry is queued, vm_q_wake() or timeout_ms
// (-1: no limit).
void vm_q_wait(i32 timeout_ms);
void vm_q_wake();
