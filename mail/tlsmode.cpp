// The console's TLS choice: stored and shown, read by no mail.
#include "mail/smtp.h"

u32 smtp_tls;

void smtp_tls_configure(u32 value)
{
    smtp_tls = value;
}

u32 get_smtp_tls_status()
{
    return smtp_tls;
}
