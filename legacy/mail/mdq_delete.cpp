// The older build's deletion orders: run only while every voice channel is
// idle, and delete every listed station's messages, whatever mails or
// channels hold them. A range leaves out its last station.
#include "mail/mdq.h"
#include "mail/mdq_impl.h"

#include <cstdio>
#include <cstring>

#include "channel/channel.h"
#include "channel/mailq.h"
#include "channel/numtext.h"
#include "channel/preamble.h"
#include "control/boardorders.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "control/registration.h"
#include "runtime/print.h"
#include "runtime/trace.h"
#include "runtime/vmfile.h"

int delete_operation_maint(u16 first, u16 last, u8 type)
{
    init_g_md();
    g_md.first = first;
    g_md.last = last;
    g_md.type = type;
    return vm_md_q(g_md);
}

int callee_delete_msg(int k)
{
    return md_delete_callee_msgs(k, nullptr, nullptr);
}

void process_message_deletion(u32 index)
{
    const md_q_entry e = md_q.msg[index];
    // The watchdog is off while up to 4,000 files are opened; afterwards it
    // is as it was found.
    const u8 watchdog_was_on = watchdog_switch();
    watchdog_disable();
    if (e.type == 1) {
        delete_all_usr_msg();
    } else {
        // Call servers of this build send the end of the range one past
        // its last station.
        callee_delete_msg(md_list_stations(e.first, e.last, e.last));
    }
    if (watchdog_was_on)
        watchdog_enable();
}

int process_md_q()
{
    if (g_bDownloading || md_q_empty() || how_many_idle_ch() < 8)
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
