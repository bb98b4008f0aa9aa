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
    md_q_entry md{};
    md.first = first;
    md.last = last;
    md.type = type;
    return vm_md_q(md);
}

int callee_delete_msg(int k)
{
    return md_delete_callee_msgs(k, nullptr, nullptr);
}

// Only while every voice channel is idle.
bool md_may_run()
{
    return how_many_idle_ch() >= 8;
}

// Call servers of this build send the end of the range one past its last
// station.
u32 md_range_end(u16 last)
{
    return last;
}

void md_deleting(bool) {}
