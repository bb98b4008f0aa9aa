// The e-mail queue entry of both programs. The program's entry header
// (which mail/vmq.h includes) defines the fields it holds
// besides the common ones before it includes this: VM_Q_OWN_LINK ahead of
// the connection, VM_Q_OWN_FLAGS after the message's flags, VM_Q_OWN_TAIL
// last.
#pragma once
#include "board/types.h"
#include "mail/vmq_parts.h"

#include <netinet/in.h>

struct vm_q_msg {
    VM_Q_OWN_LINK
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
        VM_Q_OWN_FLAGS
    } minfo;
    vm_q_station sta;
    vm_q_files mfile;
    i32 total_len;
    vm_q_date date;
    vm_q_time time;
    vm_q_gmt gmt;
    VM_Q_OWN_TAIL
};
