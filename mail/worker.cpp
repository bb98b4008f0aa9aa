// The main build's worker step: gates, retries of a broken connection,
// skipped entries, and the handshake with deletions of a message that is
// queued or being mailed.
#include "mail/worker.h"

#include <pthread.h>
#include <signal.h>

#include <arpa/inet.h>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "channel/channel.h"
#include "channel/mailq.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/registration.h"
#include "mail/mail.h"
#include "mail/mdq.h"
#include "mail/smtp.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "mail/worker_impl.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/vmfile.h"
#include "control/mainloop.h"

namespace {
// The head entry as the worker has it: taken (its mail may be under way)
// or finished (its deletion after mailing is decided). The state, the
// entry's delete and cancel flags and head itself change under s_head.
enum HeadState { HEAD_WAITING, HEAD_TAKEN, HEAD_FINISHED };
std::mutex s_head;
HeadState s_state = HEAD_WAITING;

u32 next_of(u32 i)
{
    return vm_q_next(i, VM_Q_SIZE);
}

void advance_head(u32 h)
{
    std::lock_guard<std::mutex> g(s_head);
    init_processed_vmsg_q(h);
    vm_q.head.store(next_of(h), std::memory_order_release);
    s_state = HEAD_WAITING;
}
} // namespace

void mail_worker_starts()
{
    register_signal_for_broken_pipe();
}

void register_signal_for_broken_pipe()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void init_vm_q()
{
    std::lock_guard<std::mutex> g(s_head);
    vm_q.head.store(vm_q.tail.load(std::memory_order_acquire), std::memory_order_release);
    s_state = HEAD_WAITING;
}

int process_email_send()
{
    if (g_bDownloading || !vm_q_is_running() || how_many_idle_ch() <= 5 || get_delete_status())
        return 0;
    const u32 h = vm_q.head.load(std::memory_order_acquire);
    vm_q_msg &m = vm_q.msg[h];
    bool cancelled;
    {
        std::lock_guard<std::mutex> g(s_head);
        cancelled = m.minfo.cancel == 1;
        s_state = HEAD_TAKEN;
    }
    if (cancelled) {
        SMTP_T1("smtp> skip send message - %d(msgno# %d)\r\n", int(h), m.minfo.msg_no);
    } else {
        const int r = email_send(h);
        bool retry = false;
        {
            std::lock_guard<std::mutex> g(s_head);
            if (r >= 0)
                m.minfo.sent = 1;
            if (r == -2 && m.retry <= 1) {
                // Sent again 100 ms later; a deletion may still ask it.
                m.retry++;
                s_state = HEAD_WAITING;
                retry = true;
            } else {
                s_state = HEAD_FINISHED;
            }
        }
        if (r >= 0)
            csmtp_check_delete_option(h);
        SMTP_T1("%06ld smtp-h%02d> e-mail sent: %s,  delete option: %d, msg#: %d\r\n", smtp_ticks(), int(h),
                r >= 0 ? "success" : "failed", m.minfo.del, m.minfo.msg_no);
        if (retry)
            return 2;
    }
    advance_head(h);
    vm_q_check_registered();
    return 1;
}

int smtp_set_delete_option(u16 num)
{
    std::lock_guard<std::mutex> g(s_head);
    const u32 h = vm_q.head.load(std::memory_order_acquire);
    const u32 t = vm_q.tail.load(std::memory_order_acquire);
    if (h == t)
        return 0;
    vm_q_msg &head = vm_q.msg[h];
    u32 from = h;
    if (s_state != HEAD_FINISHED && head.minfo.cancel != 1 && head.minfo.msg_no == num) {
        if (head.minfo.attach == 1) {
            head.minfo.del = 1;
            SMTP_T1("smtp> smtp_set_delete_option - set delete option: %d\r\n", num);
            return 1;
        }
        return 0;
    }
    // The head entry is done with (or is another message): every waiting
    // mail of the message is skipped.
    for (u32 i = next_of(from); i != t; i = next_of(i)) {
        if (vm_q.msg[i].minfo.msg_no == num) {
            vm_q.msg[i].minfo.cancel = 1;
            SMTP_T1("smtp> smtp_set_delete_option - %d\r\n", num);
        }
    }
    return 0;
}

u8 vm_q_del_flag(u32 index)
{
    std::lock_guard<std::mutex> g(s_head);
    return vm_q.msg[index].minfo.del;
}

void csmtp_check_cancel_option(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.minfo.cancel != 1)
        return;
    if (m.mfile.pre.path[0] && std::strcmp(m.mfile.pre.path, "empty") != 0)
        VmFileRemove(m.mfile.pre.path);
    if (m.mfile.usr.path[0])
        VmFileRemove(m.mfile.usr.path);
}

void vm_q_print_in_detail(u32 i)
{
    const vm_q_msg &m = vm_q.msg[i];
    mt_printf("vm_q.msg[%d].hSocket[%d]\r\n", int(i), m.hSocket);
    mt_printf("server.ip = 0x%08x, port = 0x%04x, family = %d\r\n", ntohl(m.server.sin_addr.s_addr),
              ntohs(m.server.sin_port), m.server.sin_family);
    if (m.snd.addr[0])
        mt_printf("from      = %s, to = %s\r\n", m.snd.addr, m.addr.to);
    else
        mt_printf("from(g)   = %s, to = %s\r\n", g_sndemail, m.addr.to);
    if (m.snd.domain[0])
        mt_printf("system    = %s, snd.domain = %s\r\n", m.addr.system, m.snd.domain);
    else
        mt_printf("system    = %s, g_domain_name = %s\r\n", m.addr.system, g_domain_name);
    if (m.addr.usr_id[0])
        mt_printf("usr_id    = %s\r\n", m.addr.usr_id);
    else
        mt_printf("usr_id    = NULL\r\n");
    mt_printf(m.addr.passwd[0] ? "passwd    = ****\r\n" : "passwd    = NULL\r\n");
    mt_printf("msg_no    = %d, ch = %d, attach = %d, del = %d, inbound = %d\r\n", m.minfo.msg_no, m.minfo.ch,
              m.minfo.attach, m.minfo.del, m.minfo.inbound);
    mt_printf("pcallee   = 0x%08X, callee = 0x%08X, caller = 0x%08X\r\n", unsigned(m.sta.pcallee), m.sta.callee,
              m.sta.caller);
    if (m.sta.cli[0])
        mt_printf("cli       = %s\r\n", m.sta.cli);
    else
        mt_printf("cli       = NULL\r\n");
    mt_printf("day       = %d, month = %d, year = %d, wday = %d\r\n", m.date.day, m.date.month, m.date.year,
              m.date.wday);
    mt_printf("hour      = %d, min = %d, sec = %d\r\n", m.time.hour, m.time.min, m.time.sec);
    mt_printf("hh        = %s, mm  = %s, sign = %s\r\n", m.gmt.hh, m.gmt.mm, m.gmt.sign);
    mt_printf("security  = %s\r\n\r\n", m.security == 0 ? "no-security" : m.security == 1 ? "SSL" : "TLS");
}

void mail_bind_hooks()
{
    g_channel_mail.vm_q_is_running = vm_q_is_running;
    g_channel_mail.smtp_set_delete_option = smtp_set_delete_option;
    g_channel_mail.delete_operation_maint = delete_operation_maint;
    g_channel_mail.set_delete_status = set_delete_status;
    g_channel_mail.unset_delete_status = unset_delete_status;
}
