// The main build's side of order 0xAD: security, port, sender and urgency
// of each mail, and the order's queueing.
#include "mail/mail.h"
#include "mail/orders_impl.h"
#include "mail/worker.h"

#include <arpa/inet.h>
#include <cstring>

#include "mail/smtp_trace.h"
#include "mail/vmq.h"

namespace {
u16 be16(const u8 *p)
{
    return u16(p[0] << 8 | p[1]);
}
} // namespace

void mail_order_extras(const u8 *list, u16 length, vm_q_msg *out, u16 *port)
{
    vm_q_msg &e = *out;
    u16 n = 0;
    const u8 *v;
    if ((v = mail_ie_value(list, length, 0x1E, 2, nullptr)))
        *port = be16(v);
    if ((v = mail_ie_value(list, length, 0x1D, 1, nullptr)))
        e.security = v[0];
    if ((v = mail_ie_value(list, length, 0x1F, 0, &n))) {
        char addr[VM_Q_TEXT] = "";
        mail_ie_text(addr, v, n);
        const char *at = std::strchr(addr, '@');
        if (addr[0] && at) {
            std::strcpy(e.snd.addr, addr);
            std::strcpy(e.snd.domain, at + 1);
        }
    }
    if ((v = mail_ie_value(list, length, 0x20, 1, &n)) && n == 1 && v[0] <= 1)
        e.minfo.urgent = v[0];
}

void rumo_ums_send_msg(u8 slot, u8 *order)
{
    vm_q_msg e;
    if (mail_parse_order(slot, order, &e) < 0)
        return;
    if (!mail_server_reachable(slot, e))
        return;
    if (voice_message_queue(e) < 0) {
        mt_printf("\r\n%06ld smtp-h%02d> voice message queueing failed!! : queue full \r\n", smtp_ticks(), slot);
        return;
    }
    if (tr1_Flag) {
        mt_printf("\r\n%06ld smtp-h%02d> show queued voice message information.\r\n", smtp_ticks(), slot);
        const u32 t = vm_q.tail.load();
        vm_q_print_in_detail(t == 0 ? VM_Q_SIZE - 1 : t - 1);
    }
}
