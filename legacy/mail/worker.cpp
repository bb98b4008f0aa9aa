// The older build's worker parts: nothing held back by a running deletion,
// its own trace of a mail's end and detail print, and the spare entry.
#include "mail/worker.h"

#include <arpa/inet.h>
#include <cstring>

#include "channel/mailq.h"
#include "mail/mail.h"
#include "mail/mdq.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "mail/worker_impl.h"

// As a static object it starts zeroed, so its descriptors read 0, not -1, until csmtp_init_g_vmsg
// has run.
vm_q_msg g_vmsg;

namespace {
void clear_entry(vm_q_msg &m)
{
    // The zero fill has to come first, because it also sets the three descriptors to 0. On POSIX 0
    // is a valid descriptor, so only -1 can mark a closed one.
    std::memset(static_cast<void *>(&m), 0, sizeof m);
    m.hSocket = -1;
    m.mfile.usr.fd = -1;
    m.mfile.pre.fd = -1;
}

// The hook of the voice channel engine's orders, which name their channel.
int queue_deletion(u8, u16 first, u16 last, u8 type)
{
    // The channel is dropped, since delete_operation_maint takes only first, last and type; the
    // wrapper exists to fit the hook's parameter list.
    return delete_operation_maint(first, last, type);
}
} // namespace

void mail_worker_starts() {}

void csmtp_init_g_vmsg()
{
    clear_entry(g_vmsg);
}

// An r of 0 or more prints as success, a negative one as failed; the number in brackets is the
// entry's sent field, not r.
void vm_q_trace_sent(u32 index, const vm_q_msg &m, int r)
{
    SMTP_T1("%06ld smtp-h%02d> e-mail sent : %s(%d),  del : %d, msgno : %d\r\n", smtp_ticks(), int(index),
            r >= 0 ? "success" : "failed", m.minfo.sent, m.minfo.del, m.minfo.msg_no);
}

void vm_q_print_in_detail(u32 i)
{
    // A reference to the live ring entry, not a copy. The index is used as given, so it must be
    // below VM_Q_SIZE: 0 to 99.
    const vm_q_msg &m = vm_q.msg[i];
    const int n = int(i);
    mt_printf("vm_q.msg[%d].hSocket           = %d\r\n", n, m.hSocket);
    mt_printf("vm_q.msg[%d].server.sin_family = %d\r\n", n, m.server.sin_family);
    // The port is kept in network byte order: without ntohs, port 25 would print as 6400 on a
    // little-endian machine.
    mt_printf("vm_q.msg[%d].server.sin_port   = %d\r\n", n, ntohs(m.server.sin_port));
    mt_printf("\r\n");
    mt_printf("vm_q.msg[%d].addr.system       = %s\r\n", n, m.addr.system);
    mt_printf("vm_q.msg[%d].addr.from         = %s\r\n", n, m.addr.from);
    mt_printf("vm_q.msg[%d].addr.domain       = %s\r\n", n, m.addr.domain);
    mt_printf("vm_q.msg[%d].addr.to           = %s\r\n", n, m.addr.to);
    mt_printf("vm_q.msg[%d].addr.usr_id       = %s\r\n", n, vm_q_text_or_null(m.addr.usr_id));
    // The password itself is never shown.
    if (m.addr.passwd[0])
        mt_printf("vm_q.msg[%d].addr.passwd       = ****\r\n", n);
    else
        mt_printf("vm_q.msg[%d].addr.passwd       = NULL\r\n", n);
    mt_printf("\r\n");
    mt_printf("vm_q.msg[%d].minfo.msg_no      = %d\r\n", n, m.minfo.msg_no);
    mt_printf("vm_q.msg[%d].minfo.ch          = %d\r\n", n, m.minfo.ch);
    mt_printf("vm_q.msg[%d].minfo.attach      = %d\r\n", n, m.minfo.attach);
    mt_printf("vm_q.msg[%d].minfo.del         = %d\r\n", n, m.minfo.del);
    mt_printf("vm_q.msg[%d].minfo.inbound     = %d\r\n", n, m.minfo.inbound);
    mt_printf("\r\n");
    // pcallee has 16 bits and would be promoted to a signed int, so it is cast to the unsigned
    // that %X expects; 0x1234 prints as 0x00001234.
    mt_printf("vm_q.msg[%d].sta.pcallee       = 0x%08X\r\n", n, unsigned(m.sta.pcallee));
    mt_printf("vm_q.msg[%d].sta.callee        = 0x%08X\r\n", n, m.sta.callee);
    mt_printf("vm_q.msg[%d].sta.caller        = 0x%08X\r\n", n, m.sta.caller);
    mt_printf("vm_q.msg[%d].sta.cli           = %s\r\n", n, vm_q_text_or_null(m.sta.cli));
    mt_printf("\r\n");
    mt_printf("vm_q.msg[%d].date.day          = %d\r\n", n, m.date.day);
    mt_printf("vm_q.msg[%d].date.month        = %d\r\n", n, m.date.month);
    mt_printf("vm_q.msg[%d].date.year         = %d\r\n", n, m.date.year);
    mt_printf("vm_q.msg[%d].date.wday         = %d\r\n", n, m.date.wday);
    mt_printf("\r\n");
    mt_printf("vm_q.msg[%d].time.hour         = %d\r\n", n, m.time.hour);
    mt_printf("vm_q.msg[%d].time.min          = %d\r\n", n, m.time.min);
    mt_printf("vm_q.msg[%d].time.sec          = %d\r\n", n, m.time.sec);
    mt_printf("\r\n");
    mt_printf("vm_q.msg[%d].gmt.hh            = %s\r\n", n, m.gmt.hh);
    mt_printf("vm_q.msg[%d].gmt.mm            = %s\r\n", n, m.gmt.mm);
    mt_printf("vm_q.msg[%d].gmt.sign          = %s\r\n", n, m.gmt.sign);
    mt_printf("\r\n\r\n");
}

// No deletion status and no delete option: the older build's deletions
// wait for idle channels instead.
void mail_bind_own(ChannelMailHooks &h)
{
    // Only this member is assigned; the rest of h stays as the caller set it.
    h.delete_operation_maint = queue_deletion;
}
