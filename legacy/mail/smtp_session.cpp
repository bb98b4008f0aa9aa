// The older build's SMTP session: plain TCP only, the board's own sender
// (or the built-in one while the console's switch is set), and one attempt
// per mail. (Its profile has authentication run whenever the server offers
// it.)
#include "mail/smtp.h"
#include "mail/smtp_impl.h"

#include "control/boardorders.h"
#include "mail/compose.h"
#include "mail/mail.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/base64.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// The domain and sender used while the console's switch is set.
const char MAIL_PERMIS_DOMAIN[] = "mail.vmboard.local";
const char MAIL_PERMIS_SENDER[] = "vmtest@mail.vmboard.local";

namespace {
// Both failures of a send give -1: the older build tells no broken
// connection apart.
int send_bytes(u32 index, u32 timeout_s, const char *data, u32 count, const char *what)
{
    int got = 0;
    const SmtpTcpEnd end = smtp_tcp_send(index, timeout_s, data, count, &got);
    if (end == SMTP_TCP_WAIT_ERROR)
        SMTP_T1("%06ld smtp-h%02d> %s - select error %d\r\n", smtp_ticks(), int(index), what, errno);
    else if (end == SMTP_TCP_TIMEOUT)
        SMTP_T1("%06ld smtp-h%02d> %s - timeout\r\n", smtp_ticks(), int(index), what);
    else if (end == SMTP_TCP_ERROR)
        SMTP_T1("%06ld smtp-h%02d> %s - send error %d\r\n", smtp_ticks(), int(index), what, errno);
    return end == SMTP_TCP_DONE ? 0 : -1;
}
} // namespace

int smtp_send_bytes(u32 index, u32 timeout_s, const char *data, u32 count)
{
    return send_bytes(index, timeout_s, data, count, "smtp_SendFileDataBlock");
}

int smtp_SendData(u32 index, u32 timeout_s)
{
    return send_bytes(index, timeout_s, sndBuffer, u32(std::strlen(sndBuffer)), "smtp_SendData");
}

// Only a failed wait and a failed or closed connection are traced.
int ReceiveData(u32 index, u32 timeout_s)
{
    int got = 0;
    const SmtpTcpEnd end = smtp_tcp_receive(index, timeout_s, &got);
    if (end == SMTP_TCP_WAIT_ERROR)
        SMTP_T1("%06ld smtp-h%02d> ReceiveData - select error %d\r\n", smtp_ticks(), int(index), errno);
    else if (end == SMTP_TCP_ERROR || end == SMTP_TCP_CLOSED)
        SMTP_T1("%06ld smtp-h%02d> ReceiveData - recv error %d\r\n", smtp_ticks(), int(index), got);
    return end == SMTP_TCP_DONE ? 0 : -1;
}

void smtp_auth_line(const char *lead, const u8 *in, u32 n)
{
    char arg[base64_line_size(2 * VM_Q_TEXT + 2)];
    base64_encode(in, arg, n, sizeof arg);
    std::snprintf(sndBuffer, sizeof sndBuffer, "%s%s\r\n", lead, arg);
}

// The board's own sender and domain, or the built-in ones while the
// console's switch is set.
const char *smtp_sender(const vm_q_msg &)
{
    return permis_mode() ? MAIL_PERMIS_SENDER : g_sndemail;
}

const char *smtp_domain(const vm_q_msg &)
{
    return permis_mode() ? MAIL_PERMIS_DOMAIN : g_domain_name;
}
