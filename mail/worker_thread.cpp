// The e-mail worker's thread, the queue print, and the deletion of a mailed
// message with its event to the call server.
#include "mail/worker.h"

#include <pthread.h>

#include <arpa/inet.h>
#include <cstring>

#include "control/boardorders.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/registration.h"
#include "mail/mail.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "mail/worker_impl.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/vmfile.h"

static std::atomic<u32> thread_done{0};      // ends the worker
static std::atomic<u8> bl_thread_active{0};  // 1 while the worker exists

u8 vm_worker_active() { return bl_thread_active; }

namespace {
pthread_t s_thread;
bool s_thread_exists;
} // namespace

void *vmsg_q_check_thread(void *)
{
    setthreadname("vmsg_q_check_thread");
    mail_worker_starts();
    while (!thread_done) {
        // The next mail follows at once; a held-back queue (or a retry) is
        // looked at again after 100 ms, an empty one when an order comes.
        if (process_email_send() == 1)
            continue;
        vm_q_wait(vm_q_is_running() ? 100 : -1);
    }
    mt_printf("smtp> free p_vmsg_q_thread \r");
    bl_thread_active = 0;
    mt_printf("smtp> end of memory thread\r");
    delthreadname(0);
    return nullptr;
}

void vm_q_check_registered()
{
    if (registered())
        return;
    mt_printf("%06ld smtp-h> REGISTRATION ERROR - INIT VM_Q!!\r\n", smtp_ticks());
    init_vm_q();
}

void cam_sleep(u32 ms)
{
    msleep(ms);
}

int csmtp_send_delete_event(u8 channel, u16 num, u16 pcallee)
{
    const u8 data[5] = {1, u8(num >> 8), u8(num), u8(pcallee >> 8), u8(pcallee)};
    return orz_send_event_to_kesp(channel, KLP_EVT_MAILED_MSG_DELETED, sizeof data, data);
}

void csmtp_check_delete_option(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.minfo.attach != 1 || vm_q_del_flag(index) != 1 || m.minfo.sent != 1)
        return;
    // Only the paths the attachment opened: the message's own files.
    if (m.mfile.pre.path[0] && std::strcmp(m.mfile.pre.path, "empty") != 0) {
        VmFileRemove(m.mfile.pre.path);
        SMTP_T1("%06ld smtp-h%02d> pre - %s : removed\r\n", smtp_ticks(), int(index), m.mfile.pre.path);
    }
    if (m.mfile.usr.path[0]) {
        VmFileRemove(m.mfile.usr.path);
        SMTP_T1("%06ld smtp-h%02d> usr - %s : removed\r\n", smtp_ticks(), int(index), m.mfile.usr.path);
    }
    csmtp_send_delete_event(m.minfo.ch, m.minfo.msg_no, m.sta.pcallee);
}

int create_thread_for_vmsg_q(void *)
{
    if (s_thread_exists) {
        bl_thread_active = 1;
        mt_printf("smtp> vmsg_q thread already created!!\r");
        return -1;
    }
    thread_done = 0;
    // Emptied before the worker runs, so that nothing queued after this
    // call is lost to the worker's start.
    init_vm_q();
    // The Part's priority 6 is no priority under the default policy.
    if (vm_ThreadStart(&s_thread, "vmsg_q_check_thread", vmsg_q_check_thread, nullptr, 196608, false) != 0) {
        mt_printf("smtp> create vmsg_q thread failed!!\r");
        return -1;
    }
    s_thread_exists = true;
    bl_thread_active = 1;
    return 0;
}

void clear_vmsg_q_thread()
{
    if (!s_thread_exists)
        return;
    mt_printf("smtp> clear memory thread \r");
    thread_done = 1;
    vm_q_wake();
    pthread_join(s_thread, nullptr);
    s_thread_exists = false;
    mt_printf("smtp> clear and free p_vmsg_q_thread \r");
    bl_thread_active = 0;
}

void vm_q_print()
{
    if (!trace_switch(TR_MAIL))
        return;
    const u32 h = vm_q.head.load(std::memory_order_acquire), t = vm_q.tail.load(std::memory_order_acquire);
    if (h == t) {
        mt_printf("smtp> no messages in vm_q(h:%d, t:%d)\r\n", int(h), int(t));
        return;
    }
    mt_printf("smtp> messages in vm_q(h:%d, t:%d)\r\n", int(h), int(t));
    for (u32 i = h; i != t; i = vm_q_next(i, VM_Q_SIZE)) {
        vm_q_print_in_detail(i);
        msleep(50);
    }
}

const char *vm_q_text_or_null(const char *text)
{
    return text[0] ? text : "NULL";
}

void ShowUmsChanStatus()
{
    vm_q_print();
}
