// The e-mail queue entry of the older build: no TLS state, no per-mail
// sender, no urgent, cancel or retry fields; 100 entries, and a spare
// entry of the same layout.
#pragma once
#include "board/types.h"

#include <netinet/in.h>

constexpr u32 VM_Q_SIZE = 100;
constexpr u32 VM_Q_TEXT = 64;

struct vm_q_file {
    char path[VM_Q_TEXT];
    i32 fd;           // -1 closed
    i32 len;          // bytes still to be read
};

struct vm_q_msg {
    i32 hSocket;      // -1 none
    sockaddr_in server;
    struct {
        char system[VM_Q_TEXT];
        char domain[VM_Q_TEXT];   // EHLO domain, filled when sent
        char from[VM_Q_TEXT];     // MAIL FROM, filled when sent
        char to[VM_Q_TEXT];
        char usr_id[VM_Q_TEXT];
        char passwd[VM_Q_TEXT];
    } addr;
    struct {
        u16 msg_no;
        u8 ch;
        u8 attach;
        u8 del;
        u8 sent;
        u8 inbound;
    } minfo;
    struct {
        u16 pcallee;
        u32 callee;
        u32 caller;   // 0 or 0xFFFFFFFF: no internal caller, cli names it
        char cli[VM_Q_TEXT];
    } sta;
    struct {
        vm_q_file usr;
        vm_q_file pre;  // path "empty" without preamble
    } mfile;
    i32 total_len;
    struct {
        u8 day, month, year, wday;  // wday 0 Monday .. 6 Sunday
    } date;
    struct {
        u8 hour, min, sec;
    } time;
    struct {
        char hh[3];
        char mm[3];
        char sign[2];
    } gmt;
};

// The spare entry, and its clearing (socket and files closed).
extern vm_q_msg g_vmsg;
void csmtp_init_g_vmsg();
