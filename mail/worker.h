// The e-mail worker: takes the queue's entries in order while the board
// can spare it, mails them, deletes a mailed message when asked, and the
// handshake with deletions of a message that is queued or being mailed.
#pragma once
#include "board/types.h"

#include <atomic>

struct vm_q_msg;

// 1 while the mail worker exists.
u8 vm_worker_active();

// Fills an entry from order 0xAD (order at its code byte): 0, or -1 when
// the order carries no message (length field below 3).
int mail_parse_order(u8 slot, const u8 *order, vm_q_msg *out);

// One step of the worker: 1 when an entry left the ring, 2 when its mail
// broke and is tried again, 0 when the queue is empty or held back.
int process_email_send();
// Empties the ring from the consumer's side.
void init_vm_q();
// 1: the head entry attaches message num and will delete it after its
// mail; 0: the caller deletes (waiting mails of it are skipped).
int smtp_set_delete_option(u16 num);
void csmtp_check_delete_option(u32 index);
int csmtp_send_delete_event(u8 channel, u16 num, u16 pcallee);
void csmtp_check_cancel_option(u32 index);
void clear_vmsg_q_thread();
void ShowUmsChanStatus();
void vm_q_print();
void vm_q_print_in_detail(u32 index);
void cam_sleep(u32 ms);
void register_signal_for_broken_pipe();
// Binds the hooks through which the voice channel engine reaches the
// queue and the deletion worker.
void mail_bind_hooks();
