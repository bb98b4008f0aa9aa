// The main build's mail: header and text part with the mail's own sender
// domain and urgent subject.
#include "mail/compose.h"

#include "control/boardorders.h"
#include "mail/mail.h"
#include "mail/smtp.h"
#include "mail/smtp_impl.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/vmfile.h"
#include "runtime/wavhdr.h"

#include <cstdio>
#include <cstring>

// Adds this build's own parts to the shared mail text: FormatHeader makes the date, such as "Thu,
// 11 Nov 2010 08:08:00", and the subject's lead, and mail_header puts the time zone and the
// parties behind them.
void FormatHeader(u32 index, char *buffer)
{
    const vm_q_msg &m = vm_q.msg[index];
    char year[5], date[48];
    mail_year_text(m.date.year, year);
    std::snprintf(date, sizeof date, "%s, %d %s %s %02d:%02d:%02d", mail_wday(m.date.wday), m.date.day,
                  mail_month(m.date.month), year, m.time.hour, m.time.min, m.time.sec);
    mail_header(index, buffer, date,
                m.minfo.urgent == 1 ? "Subject: (URGENT!!) Tovra Msg: " : "Subject: Tovra Msg: ");
}

u32 mail_text(u32 index, char *buffer, u32 room)
{
    // The domain shown in the text comes from the entry, through smtp_domain.
    return mail_text_body(index, buffer, room, smtp_domain(vm_q.msg[index]));
}
