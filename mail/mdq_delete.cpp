// The main build's deletion orders: the flag of a running one, which holds
// the mail worker back, and a message that a mail or a channel holds is
// left alone.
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
    md_q_entry md = md_order(first, last, type);
    md.channel = channel;
    return vm_md_q(md);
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
