// The e-mail queue entry of the older build: no TLS state, no per-mail
// sender, no urgent, cancel or retry fields; 100 entries, and a spare
// entry of the same layout.
#pragma once
#include "board/types.h"

constexpr u32 VM_Q_SIZE = 100;

#define VM_Q_OWN_LINK
#define VM_Q_OWN_FLAGS
#define VM_Q_OWN_TAIL
#include "mail/vmq_msg.h"

// Every entry is mailed, once.
inline bool vm_q_skipped(const vm_q_msg &)
{
    return false;
}

inline bool vm_q_send_again(vm_q_msg &, int)
{
    return false;
}

// The spare entry, and its clearing (socket and files closed): only
// csmtp_init_g_vmsg writes it; nothing reads it.
extern vm_q_msg g_vmsg;
void csmtp_init_g_vmsg();
