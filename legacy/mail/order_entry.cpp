// The older build's side of order 0xAD: every mail is plain SMTP on the
// port of IE 0x18, from the board's own sender, without urgent subject.
#include "mail/mail.h"
#include "mail/orders_impl.h"
#include "mail/worker.h"

#include "mail/smtp_trace.h"
#include "mail/vmq.h"

void mail_order_extras(const u8 *, u16, vm_q_msg *, u16 *) {}
