// The older build's deletion orders: every listed station's messages go,
// whatever mails or channels hold them, and nothing marks a running
// deletion. (Its profile has an order wait for all channels to be idle and
// a range leave out its last station.)
#include "mail/mdq.h"
#include "mail/mdq_impl.h"

int delete_operation_maint(u16 first, u16 last, u8 type)
{
    return vm_md_q(md_order(first, last, type));
}

int callee_delete_msg(int k)
{
    return md_delete_callee_msgs(k, nullptr, nullptr);
}
