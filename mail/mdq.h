// Range deletions of user messages, queued by the voice channel engine's
// orders and carried out one by one on the deletion worker.
#pragma once
#include "board/types.h"

#include <atomic>

// The order's layout is the program's own (its header holds the queueing
// call of that layout too).
#include "vmb_profile.h"
#if VMB_PROFILE_OLDER_BUILD
#include "legacy/mail/mdq_entry.h"
#else
#include "mail/mdq_entry.h"
#endif

// One deletion order; the program's header gives the fields it holds
// besides these (MD_Q_OWN_FIELDS).
struct md_q_entry {
    u16 first;     // first station of the range (physical number)
    u16 last;      // last station (the older build's: one past it)
    u8 type;       // 1: every user message of the board; 0: stations first..last
    MD_Q_OWN_FIELDS
};

constexpr u32 MD_Q_SIZE = 30;
struct md_q_ring {
    std::atomic<u32> head;   // moved by the worker
    std::atomic<u32> tail;   // moved by the producer (main thread)
    md_q_entry msg[MD_Q_SIZE];
};
// The deletion orders: the main thread queues (tail), the deletion
// worker serves (head).
extern md_q_ring md_q;

constexpr u32 MD_STATIONS = 600;

// 1 while the deletion worker exists.
u8 md_worker_active();

int vm_md_q(md_q_entry entry);
int process_md_q();
void process_message_deletion(u32 index);
// Deletes the messages whose callee is one of station texts 0..k; the
// number deleted.
int callee_delete_msg(int k);
void init_md_q();
void init_processed_md_q(u32 index);
void init_g_md();
void clear_md_q_thread();
int md_q_status();

// The main build's flag of a running deletion, which holds the e-mail
// worker back (the older build has none and defines none of these).
u8 get_delete_status();
void set_delete_status();
void unset_delete_status();
