// The main build's worker parts: broken pipes ignored, the hold-back while a
// deletion runs, the handshake with deletions of a message that is queued or
// being mailed, and its traces and detail print.
#include "mail/worker.h"

#include <signal.h>

#include <arpa/inet.h>
#include <cstring>
#include <mutex>

#include "channel/mailq.h"
#include "mail/mail.h"
#include "mail/mdq.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "mail/worker_impl.h"
#include "runtime/vmfile.h"

// Keeps a deletion and a mail from working against each other over the same message, and sets up,
// traces and prints for the worker. A deletion calls smtp_set_delete_option, which under the head
// lock either leaves the deletion to the head entry or marks waiting entries as cancelled.
// csmtp_check_cancel_option then removes the files a cancelled entry names. The voice channel
// engine reaches the deletion functions through the hooks bound at the end.
void mail_worker_starts()
{
    register_signal_for_broken_pipe();
}

void register_signal_for_broken_pipe()
{
    // The disposition holds for the whole process: writing to a connection the peer has closed
    // then fails with EPIPE instead of ending the program.
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
}

void vm_q_trace_sent(u32 index, const vm_q_msg &m, int r)
{
    SMTP_T1("%06ld smtp-h%02d> e-mail sent: %s,  delete option: %d, msg#: %d\r\n", smtp_ticks(), int(index),
            r >= 0 ? "success" : "failed", m.minfo.del, m.minfo.msg_no);
}

int smtp_set_delete_option(u16 num)
{
    VmQHeadState state;
    // g holds the lock until return, so the state and the marks set below belong to one hold.
    const std::unique_lock<std::mutex> g = vm_q_hold_head(&state);
    const u32 h = vm_q.head.load(std::memory_order_acquire);
    const u32 t = vm_q.tail.load(std::memory_order_acquire);
    // Equal indices mean an empty ring, so the caller deletes.
    if (h == t)
        return 0;
    vm_q_msg &head = vm_q.msg[h];
    if (state != HEAD_FINISHED && head.minfo.cancel != 1 && head.minfo.msg_no == num) {
        if (head.minfo.attach == 1) {
            // The mail still needs the message, so the deletion is handed to its entry; 1 tells
            // the caller to leave it alone.
            head.minfo.del = 1;
            SMTP_T1("smtp> smtp_set_delete_option - set delete option: %d\r\n", num);
            return 1;
        }
        return 0;
    }
    // The head entry is done with (or is another message): every waiting
    // mail of the message is skipped.
    for (u32 i = vm_q_next(h, VM_Q_SIZE); i != t; i = vm_q_next(i, VM_Q_SIZE)) {
        // No early exit, since one message may have several mails waiting. With h = 1498 and t = 2
        // the walk visits 1499, 0 and 1.
        if (vm_q.msg[i].minfo.msg_no == num) {
            vm_q.msg[i].minfo.cancel = 1;
            SMTP_T1("smtp> smtp_set_delete_option - %d\r\n", num);
        }
    }
    return 0;
}

void csmtp_check_cancel_option(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.minfo.cancel != 1)
        return;
    // A blank path and "empty" both stand for no file, so neither reaches VmFileRemove.
    if (m.mfile.pre.path[0] && std::strcmp(m.mfile.pre.path, "empty") != 0)
        VmFileRemove(m.mfile.pre.path);
    if (m.mfile.usr.path[0])
        VmFileRemove(m.mfile.usr.path);
}

void vm_q_print_in_detail(u32 i)
{
    const vm_q_msg &m = vm_q.msg[i];
    mt_printf("vm_q.msg[%d].hSocket[%d]\r\n", int(i), m.hSocket);
    // Address and port are held in network order; port 25 prints as 0x0019.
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
    mt_printf("usr_id    = %s\r\n", vm_q_text_or_null(m.addr.usr_id));
    // Shows only whether a password is set, never its text.
    mt_printf(m.addr.passwd[0] ? "passwd    = ****\r\n" : "passwd    = NULL\r\n");
    mt_printf("msg_no    = %d, ch = %d, attach = %d, del = %d, inbound = %d\r\n", m.minfo.msg_no, m.minfo.ch,
              m.minfo.attach, m.minfo.del, m.minfo.inbound);
    mt_printf("pcallee   = 0x%08X, callee = 0x%08X, caller = 0x%08X\r\n", unsigned(m.sta.pcallee), m.sta.callee,
              m.sta.caller);
    mt_printf("cli       = %s\r\n", vm_q_text_or_null(m.sta.cli));
    mt_printf("day       = %d, month = %d, year = %d, wday = %d\r\n", m.date.day, m.date.month, m.date.year,
              m.date.wday);
    mt_printf("hour      = %d, min = %d, sec = %d\r\n", m.time.hour, m.time.min, m.time.sec);
    mt_printf("hh        = %s, mm  = %s, sign = %s\r\n", m.gmt.hh, m.gmt.mm, m.gmt.sign);
    // Any value other than 0 and 1 prints as TLS.
    mt_printf("security  = %s\r\n\r\n", m.security == 0 ? "no-security" : m.security == 1 ? "SSL" : "TLS");
}

void mail_bind_own(ChannelMailHooks &h)
{
    h.smtp_set_delete_option = smtp_set_delete_option;
    h.delete_operation_maint = delete_operation_maint;
    h.set_delete_status = set_delete_status;
    h.unset_delete_status = unset_delete_status;
}
