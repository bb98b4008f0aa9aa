// The e-mail queue entry of the main build: TLS state, the mail's own
// sender, urgent and cancel flags and the retry count; 1,500 entries. The
// worker's step skips a cancelled entry and tries a mail twice more when
// its connection broke.
#pragma once
#include "board/types.h"

struct ssl_ctx_st;
struct ssl_st;

constexpr u32 VM_Q_SIZE = 1500;

#define VM_Q_OWN_LINK                                                                                             \
    u8 security; /* 0 plain, 1 TLS from the first byte, 2 STARTTLS */                                            \
    ssl_ctx_st *m_ctx;                                                                                            \
    ssl_st *m_ssl;                                                                                                \
    struct {                                                                                                      \
        char addr[VM_Q_TEXT];   /* empty: g_sndemail */                                                           \
        char domain[VM_Q_TEXT]; /* empty: g_domain_name */                                                        \
    } snd;
#define VM_Q_OWN_FLAGS                                                                                            \
    u8 urgent;                                                                                                    \
    u8 cancel;
#define VM_Q_OWN_TAIL i32 retry;
#include "mail/vmq_msg.h"

// An entry whose message a deletion took while it waited.
inline bool vm_q_skipped(const vm_q_msg &m)
{
    return m.minfo.cancel == 1;
}

// A mail whose connection broke (r of -2) goes again, twice at most.
inline bool vm_q_send_again(vm_q_msg &m, int r)
{
    if (r != -2 || m.retry > 1)
        return false;
    m.retry++;
    return true;
}
