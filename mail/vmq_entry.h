// The e-mail queue entry of the main build: TLS state, the mail's own
// sender, urgent and cancel flags and the retry count; 1,500 entries.
#pragma once
#include "board/types.h"

#include <netinet/in.h>

struct ssl_ctx_st;
struct ssl_st;

constexpr u32 VM_Q_SIZE = 1500;
constexpr u32 VM_Q_TEXT = 64;

struct vm_q_file {
    char path[VM_Q_TEXT];
    i32 fd;           // -1 closed
    i32 len;          // bytes still to be read
};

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
        u8 urgent;
        u8 cancel;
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
    i32 retry;
};
