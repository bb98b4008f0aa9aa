// The e-mail queue entry of the older build: no TLS state, no per-mail
// sender, no urgent, cancel or retry fields; 100 entries, and a spare
// entry of the same layout.
#pragma once
#include "board/types.h"
#include "mail/vmq_parts.h"

#include <netinet/in.h>

constexpr u32 VM_Q_SIZE = 100;

struct vm_q_msg {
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
    } minfo;
    vm_q_station sta;
    vm_q_files mfile;
    i32 total_len;
    vm_q_date date;
    vm_q_time time;
    vm_q_gmt gmt;
};

// The spare entry, and its clearing (socket and files closed).
extern vm_q_msg g_vmsg;
void csmtp_init_g_vmsg();
