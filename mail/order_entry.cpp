// The main build's side of order 0xAD: security, port, sender and urgency
// of each mail.
#include "mail/mail.h"
#include "mail/orders_impl.h"
#include "mail/worker.h"

#include <arpa/inet.h>
#include <cstring>

#include "control/ptstack/kalipcodes.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"

namespace {
u16 be16(const u8 *p)
{
    // The value is sent high byte first: 0x02 0x4B gives 587.
    return u16(p[0] << 8 | p[1]);
}
} // namespace

// Runs after the shared elements, so the port override replaces a port already read. An absent or
// too short element leaves its field as it was.
void mail_order_extras(const u8 *list, u16 length, vm_q_msg *out, u16 *port)
{
    vm_q_msg &e = *out;
    u16 n = 0;
    const u8 *v;
    if ((v = mail_ie_value(list, length, KLP_MAIL_IE_PORT_OVERRIDE, 2, nullptr)))
        *port = be16(v);
    if ((v = mail_ie_value(list, length, KLP_MAIL_IE_SECURITY, 1, nullptr)))
        e.security = v[0];
    if ((v = mail_ie_value(list, length, KLP_MAIL_IE_SENDER_ADDR, 0, &n))) {
        char addr[VM_Q_TEXT] = "";
        mail_ie_text(addr, v, n);
        // An address without an at sign is ignored whole; otherwise the text after the first one
        // becomes the domain.
        const char *at = std::strchr(addr, '@');
        if (addr[0] && at) {
            std::strcpy(e.snd.addr, addr);
            std::strcpy(e.snd.domain, at + 1);
        }
    }
    // Only a single byte of 0 or 1 counts; with anything else the urgency keeps its value.
    if ((v = mail_ie_value(list, length, KLP_MAIL_IE_URGENT, 1, &n)) && n == 1 && v[0] <= 1)
        e.minfo.urgent = v[0];
}
