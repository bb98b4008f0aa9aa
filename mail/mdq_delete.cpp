// The main build's deletion orders: the mail worker holds back while one
// runs, and a message that a mail or a channel holds is left alone.
#include "mail/mdq.h"
#include "mail/mdq_impl.h"

#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "channel/mailq.h"
#include "channel/numtext.h"
#include "channel/preamble.h"
#include "runtime/trace.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "control/registration.h"
#include "mail/vmq.h"
#include "mail/worker.h"
#include "runtime/print.h"
#include "runtime/vmfile.h"

static std::atomic<u8> m_delete_start{0};   // 1 while a message deletion runs

u8 get_delete_status()
{
    return m_delete_start.load();
}


void set_delete_status()
{
    m_delete_start = 1;
}


void unset_delete_status()
{
    m_delete_start = 0;
}


int delete_operation_maint(u8 channel, u16 first, u16 last, u8 type)
{
    init_g_md();
    g_md.first = first;
    g_md.last = last;
    g_md.type = type;
    g_md.channel = channel;
    return vm_md_q(g_md);
}


namespace {

bool user_greeting(int, const char *path, const u8 *head)
{
    if (head[USR_HEADER_LEN - 1] != 1)
        return false;
    if (trace_switch(TR_CALLS))
        mt_printf("%06ld v-del> %s is a user greeting\r\n", md_ticks(), path);
    return true;
}

// A channel's message is asked first: the mail queue's answer marks its
// mail to delete the message.
bool held_elsewhere(u16 m)
{
    if (check_current_record_msg(m))
        return true;   // a channel holds it
    return vm_q_is_running() && smtp_set_delete_option(m) == 1;   // the mail under way deletes it after its mail
}

} // namespace


int callee_delete_msg(int k)
{
    return md_delete_callee_msgs(k, user_greeting, held_elsewhere);
}


void process_message_deletion(u32 index)
{
    const md_q_entry e = md_q.msg[index];
    // The watchdog is off while up to 4,000 files are opened; afterwards it
    // is as it was found (a board whose watchdog was off keeps it off).
    const u8 watchdog_was_on = watchdog_switch();
    watchdog_disable();
    set_delete_status();
    if (e.type == 1) {
        delete_all_usr_msg();
    } else {
        callee_delete_msg(md_list_stations(e.first, e.last, u32(e.last) + 1));
    }
    unset_delete_status();
    if (watchdog_was_on)
        watchdog_enable();
}


int process_md_q()
{
    if (g_bDownloading || md_q_empty())
        return 0;
    const u32 h = md_q.head.load(std::memory_order_acquire);
    process_message_deletion(h);
    init_processed_md_q(h);
    md_q.head.store(md_q_next(h), std::memory_order_release);
    if (!(g_bset_callid && g_bset_cadence)) {
        mt_printf("%06ld md> REGISTRATION ERROR - INIT MD_Q!!\r\n", md_ticks());
        init_md_q();
    }
    return 1;
}

