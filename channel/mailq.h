// What the voice channel engine asks of the e-mail queue and the deletion
// worker, which sit on a higher floor: bound at start-up by the program
// (mail_bind_hooks). Unbound, there is no queue and no deletion worker.
#pragma once
#include "board/types.h"

struct ChannelMailHooks {
    int (*vm_q_is_running)();
    // 1: the mail under way will delete the message itself.
    int (*smtp_set_delete_option)(u16 num);
    int (*delete_operation_maint)(u8 channel, u16 first, u16 last, u8 type);
    void (*set_delete_status)();
    void (*unset_delete_status)();
};
// Bound once at start-up, before the threads that call them run.
void bind_channel_mail(const ChannelMailHooks &h);
const ChannelMailHooks &channel_mail();

// Removes every user message and preamble on both volumes except those a
// mail under way or a channel holds.
void delete_all_usr_and_pre();
// When both volumes are still full: memory LED on, event 40 {1} on the
// channel, 1; else 0.
int mem_full_check_after_delete(u8 ch);
