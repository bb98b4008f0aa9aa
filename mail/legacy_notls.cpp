// The older build mails without TLS: a mail that asks for TLS fails.
#include "mail/smtp.h"

#include "mail/smtp_trace.h"

int InitOpenSSL(u32 index)
{
    mt_printf("%06ld smtp-h%02d> InitOpenSSL => m_ctx is NULL!\r\n", smtp_ticks(), int(index));
    return -1;
}

int OpenSSLConnect(u32)
{
    return -1;
}

int smtp_StartTls(u32)
{
    return -1;
}

int smtp_SendData_SSL(u32, u32, i32)
{
    return -1;
}

int smtp_send_bytes_SSL(u32, u32, const char *, u32)
{
    return -1;
}

int smtp_ReceiveData_SSL(u32, u32)
{
    return -1;
}

int CleanupOpenSSL(u32)
{
    return 0;
}

void smtp_tls_ssl(const char *)
{
    mt_printf("SSL_CTX_new error\r\n");
}
