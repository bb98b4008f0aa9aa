// The parts of an e-mail queue entry that both programs' entries hold;
// each program's entry (mail/vmq_entry.h, legacy/mail/vmq_entry.h) puts them
// together with its own fields.
#pragma once
#include "board/types.h"

constexpr u32 VM_Q_TEXT = 64;

struct vm_q_file {
    char path[VM_Q_TEXT];
    i32 fd;           // -1 closed
    i32 len;          // bytes still to be read
};

struct vm_q_addr {
    char system[VM_Q_TEXT];
    char domain[VM_Q_TEXT];   // EHLO domain, filled when sent
    char from[VM_Q_TEXT];     // MAIL FROM, filled when sent
    char to[VM_Q_TEXT];
    char usr_id[VM_Q_TEXT];
    char passwd[VM_Q_TEXT];
};

struct vm_q_station {
    u16 pcallee;
    u32 callee;
    u32 caller;   // 0 or 0xFFFFFFFF: no internal caller, cli names it
    char cli[VM_Q_TEXT];
};

struct vm_q_files {
    vm_q_file usr;
    vm_q_file pre;  // path "empty" without preamble
};

struct vm_q_date {
    u8 day, month, year, wday;  // wday 0 Monday .. 6 Sunday
};

struct vm_q_time {
    u8 hour, min, sec;
};

struct vm_q_gmt {
    char hh[3];
    char mm[3];
    char sign[2];
};
