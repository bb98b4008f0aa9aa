// The console's TLS choice: stored and shown, read by no mail.
#include "mail/smtp.h"

static u32 smtp_tls;   // console choice 0..4, shown only

void smtp_tls_configure(u32 value)
{
    smtp_tls = value;
}

u32 get_smtp_tls_status()
{
    return smtp_tls;
}
