// The older build's mail: the date without weekday, the plain subject and
// the board's own domain in the text.
#include "mail/compose.h"

#include "control/boardorders.h"
#include "mail/mail.h"
#include "mail/smtp.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/vmfile.h"
#include "runtime/wavhdr.h"

#include <cstdio>
#include <cstring>

void FormatHeader(u32 index, char *buffer)
{
    const vm_q_msg &m = vm_q.msg[index];
    char date[40];
    std::snprintf(date, sizeof date, "%d %s %02d %02d:%02d:%02d", m.date.day, mail_month_uc(m.date.month),
                  m.date.year % 100, m.time.hour, m.time.min, m.time.sec);
    mail_header(index, buffer, date, "Subject: Tovra Msg: ");
}

// Without a caller the German text names the outside caller and the
// callee, in the order of the subject, and the date month first.
u32 mail_text(u32 index, char *buffer, u32 room)
{
    if (mail_has_caller(index) || nation() != 0xFF46)
        return mail_text_body(index, buffer, room, g_domain_name);
    const vm_q_msg &m = vm_q.msg[index];
    char year[5], first[VM_Q_TEXT], second[VM_Q_TEXT];
    mail_year_text(m.date.year, year);
    mail_parties(index, first, second, sizeof first);
    const int w = std::snprintf(buffer, room, "\r\n %s (%s)  \r\n\r\n %s/%02d/%s %02d:%02d:%02d \r\n [CO %s] -> [STA %s]",
                                m.addr.system, g_domain_name, mail_month_uc(m.date.month), m.date.day, year,
                                m.time.hour, m.time.min, m.time.sec, first, second);
    return w < 0 ? 0 : u32(w) < room ? u32(w) : room - 1;
}
