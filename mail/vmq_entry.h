// The e-mail queue entry of the main build: TLS state, the mail's own
// sender, urgent and cancel flags and the retry count; 1,500 entries.
#pragma once
#include "board/types.h"
#include "mail/vmq_parts.h"

#include <netinet/in.h>

struct ssl_ctx_st;
struct ssl_st;

constexpr u32 VM_Q_SIZE = 1500;

struct vm_q_msg {
    u8 security;      // 0 plain, 1 TLS from the first byte, 2 STARTTLS
    ssl_ctx_st *m_ctx;
    ssl_st *m_ssl;
    struct {
        char addr[VM_Q_TEXT];     // empty: g_sndemail
        char domain[VM_Q_TEXT];   // empty: g_domain_name
    } snd;
    i32 hSocket;      // -1 none
    sockaddr_in server;
    vm_q_addr addr;
    struct {
        u16 msg_no;
        u8 ch;
        u8 attach;
        u8 del;
        u8 sent;
        u8 inbound;
        u8 urgent;
        u8 cancel;
    } minfo;
    vm_q_station sta;
    vm_q_files mfile;
    i32 total_len;
    vm_q_date date;
    vm_q_time time;
    vm_q_gmt gmt;
    i32 retry;
};
