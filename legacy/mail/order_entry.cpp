// The older build's side of order 0xAD: every mail is plain SMTP on the
// port of IE 0x18, from the board's own sender, without urgent subject.
#include "mail/mail.h"
#include "mail/orders_impl.h"
#include "mail/worker.h"

#include "mail/smtp_trace.h"
#include "mail/vmq.h"

void mail_order_extras(const u8 *, u16, vm_q_msg *, u16 *) {}

void rumo_ums_send_msg(u8 slot, u8 *order)
{
    vm_q_msg e;
    if (mail_parse_order(slot, order, &e) < 0)
        return;
    if (!mail_server_reachable(slot, e))
        return;
    if (voice_message_queue(e) < 0) {
        mt_printf("%06ld smtp-h%02d> voice message queueing failed!! : queue full \r\n", smtp_ticks(), slot);
        return;
    }
    if (tr1_Flag) {
        mt_printf("%06ld smtp-h%02d> show queued voice message information.\r\n", smtp_ticks(), slot);
        const u32 t = vm_q.tail.load();
        vm_q_print_in_detail(t == 0 ? VM_Q_SIZE - 1 : t - 1);
    }
}
