// The e-mail queue of the older build: a ring of 100 entries in the older
// entry layout (no TLS state, no per-mail sender, no urgent, cancel or
// retry fields), drained in order by the e-mail worker.
#pragma once
#include "board/types.h"

#include <netinet/in.h>

#include <atomic>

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

// The ring: the main thread appends at tail under the producer lock; the
// e-mail worker alone moves head.
struct vm_q_ring {
    std::atomic<u32> head;
    std::atomic<u32> tail;
    vm_q_msg msg[VM_Q_SIZE];
};
extern vm_q_ring vm_q;
// A spare entry of the same layout.
extern vm_q_msg g_vmsg;

// Clears one entry and marks its socket and files closed.
void init_processed_vmsg_q(u32 index);
// Clears g_vmsg the same way.
void csmtp_init_g_vmsg();
// 0, or -1 when the ring is full (99 entries wait).
int voice_message_queue(vm_q_msg entry);
// 1 when mails wait or one is being sent.
int vm_q_is_running();
// The worker's sleep: until an entry is queued, vm_q_wake() or timeout_ms
// (-1: no limit).
void vm_q_wait(i32 timeout_ms);
void vm_q_wake();
