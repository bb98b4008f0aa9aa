// The e-mail worker's step, both builds': the gates, the head entry taken
// under the lock that deletions ask it by, its mail, the deletion after
// mailing, and the head moved on. The older build skips no entry, mails
// each once and never holds back; the main build holds back while a
// deletion runs.
#include "mail/worker.h"

#include <mutex>

#include "channel/mailq.h"
#include "control/boardorders.h"
#include "control/mainloop.h"
#include "mail/mail.h"
#include "mail/mdq.h"
#include "mail/smtp.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "mail/worker_impl.h"
#include "vmb_profile.h"

namespace {
std::mutex s_head;
VmQHeadState s_state = HEAD_WAITING;

void advance_head(u32 h)
{
    std::lock_guard<std::mutex> g(s_head);
    init_processed_vmsg_q(h);
    vm_q.head.store(vm_q_next(h, VM_Q_SIZE), std::memory_order_release);
    s_state = HEAD_WAITING;
}

// The older build has no deletion flag: nothing holds its worker back.
bool held_back()
{
    if constexpr (VMB_PROFILE_MAIL_HELD_BY_DELETION)
        return get_delete_status() != 0;
    else
        return false;
}
} // namespace

std::unique_lock<std::mutex> vm_q_hold_head(VmQHeadState *state)
{
    std::unique_lock<std::mutex> g(s_head);
    *state = s_state;
    return g;
}

void init_vm_q()
{
    std::lock_guard<std::mutex> g(s_head);
    vm_q.head.store(vm_q.tail.load(std::memory_order_acquire), std::memory_order_release);
    s_state = HEAD_WAITING;
}

u8 vm_q_del_flag(u32 index)
{
    std::lock_guard<std::mutex> g(s_head);
    return vm_q.msg[index].minfo.del;
}

int process_email_send()
{
    if (g_bDownloading || !vm_q_is_running() || how_many_idle_ch() < VMB_PROFILE_MAIL_IDLE_CHANNELS ||
        held_back())
        return 0;
    const u32 h = vm_q.head.load(std::memory_order_acquire);
    vm_q_msg &m = vm_q.msg[h];
    bool skipped;
    {
        std::lock_guard<std::mutex> g(s_head);
        skipped = vm_q_skipped(m);
        s_state = HEAD_TAKEN;
    }
    if (skipped) {
        SMTP_T1("smtp> skip send message - %d(msgno# %d)\r\n", int(h), m.minfo.msg_no);
    } else {
        const int r = email_send(h);
        bool again;
        {
            std::lock_guard<std::mutex> g(s_head);
            if (r >= 0)
                m.minfo.sent = 1;
            // Sent again 100 ms later; a deletion may still ask it.
            again = vm_q_send_again(m, r);
            s_state = again ? HEAD_WAITING : HEAD_FINISHED;
        }
        if (r >= 0)
            csmtp_check_delete_option(h);
        vm_q_trace_sent(h, m, r);
        if (again)
            return 2;
    }
    advance_head(h);
    vm_q_check_registered();
    return 1;
}

void mail_bind_hooks()
{
    ChannelMailHooks h = channel_mail();
    h.vm_q_is_running = vm_q_is_running;
    mail_bind_own(h);
    bind_channel_mail(h);
}
