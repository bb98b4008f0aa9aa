// The main build's SMTP session: plain TCP or TLS (from the first byte or by
// STARTTLS), the mail's own sender, and a broken connection told apart so
// that the worker can try again.
#include "mail/smtp.h"
#include "mail/smtp_impl.h"

#include "mail/compose.h"
#include "mail/mail.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/base64.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Value 1 means TLS from the first byte and 2 means STARTTLS; smtp_tls_begin sets up no TLS for
// other values.
u8 GetSecurityType(u32 index)
{
    return vm_q.msg[index].security;
}

void SetSecurityType(u32 index, u8 value)
{
    vm_q.msg[index].security = value;
}

// The transport is chosen at each call by m_ssl, which OpenSSLConnect fills in. A STARTTLS session
// therefore moves from plain TCP to TLS without its callers changing anything. A result of -2
// marks a failed send, -1 a time-out or a failed wait.
int smtp_send_bytes(u32 index, u32 timeout_s, const char *data, u32 count)
{
    if (vm_q.msg[index].m_ssl)
        return smtp_send_bytes_SSL(index, timeout_s, data, count);
    int got = 0;
    switch (smtp_tcp_send(index, timeout_s, data, count, &got)) {
    case SMTP_TCP_WAIT_ERROR:
        SMTP_T1("%06ld smtp-h%02d> smtp_SendData - select error %d(%d)\r\n", smtp_ticks(), int(index), got, errno);
        return -1;
    case SMTP_TCP_TIMEOUT:
        SMTP_T1("%06ld smtp-h%02d> smtp_SendData - timeout\r\n", smtp_ticks(), int(index));
        return -1;
    case SMTP_TCP_ERROR:
        SMTP_T1("%06ld smtp-h%02d> smtp_SendData - send error %d[%d]\r\n", smtp_ticks(), int(index), got, errno);
        return -2;
    default:
        return 0;
    }
}

int smtp_SendData(u32 index, u32 timeout_s)
{
    if (vm_q.msg[index].m_ssl)
        return smtp_SendData_SSL(index, timeout_s, -1);
    // The length comes from strlen, so sndBuffer must hold terminated text without embedded NULs;
    // other data goes through smtp_send_bytes.
    return smtp_send_bytes(index, timeout_s, sndBuffer, u32(std::strlen(sndBuffer)));
}

// All the failures told apart in the trace become -1 for the caller; 0 means new bytes were
// appended to rcvBuffer.
int ReceiveData(u32 index, u32 timeout_s)
{
    if (vm_q.msg[index].m_ssl)
        return smtp_ReceiveData_SSL(index, timeout_s);
    int got = 0;
    switch (smtp_tcp_receive(index, timeout_s, &got)) {
    case SMTP_TCP_DONE:
        return 0;
    case SMTP_TCP_FULL:
        SMTP_T1("%06ld smtp-h%02d> ReceiveData - LACK_OF_MEMORY\r\n", smtp_ticks(), int(index));
        break;
    case SMTP_TCP_WAIT_ERROR:
        SMTP_T1("%06ld smtp-h%02d> ReceiveData - select error %d(%d)\r\n", smtp_ticks(), int(index), got, errno);
        break;
    case SMTP_TCP_TIMEOUT:
        SMTP_T1("%06ld smtp-h%02d> ReceiveData - SERVER_NOT_RESPONDING\r\n", smtp_ticks(), int(index));
        break;
    case SMTP_TCP_ERROR:
        SMTP_T1("%06ld smtp-h%02d> ReceiveData - recv error %d[%d]\r\n", smtp_ticks(), int(index), got, errno);
        break;
    case SMTP_TCP_CLOSED:
        SMTP_T1("%06ld smtp-h%02d> ReceiveData - zero buf length\r\n", smtp_ticks(), int(index));
        break;
    }
    return -1;
}

// Builds lead, base64 text and line end in sndBuffer. With an empty lead and the input "user", o
// goes from 0 to 8 for "dXNlcg==", and the line end follows at offset 8.
void smtp_auth_line(const char *lead, const u8 *in, u32 n)
{
    u32 o = u32(std::snprintf(sndBuffer, sizeof sndBuffer, "%s", lead));
    o += base64_encode_line(in, sndBuffer + o, n);
    // Three bytes are copied, so the terminator that smtp_SendData's strlen needs comes along.
    std::memcpy(sndBuffer + o, "\r\n", 3);
}

// TLS from the first byte (security 1) is up before the greeting; STARTTLS
// (2) is set up then and started after EHLO, which is said again over it.
int smtp_tls_begin(u32 index)
{
    const vm_q_msg &m = vm_q.msg[index];
    if (m.security != 1 && m.security != 2)
        return 0;
    if (InitOpenSSL(index) < 0)
        return -1;
    // The && binds before the ?:, so security 2 returns 0 here with just the context made, and a
    // failed handshake under security 1 returns -1.
    return m.security == 1 && OpenSSLConnect(index) < 0 ? -1 : 0;
}

int smtp_tls_after_hello(u32 index)
{
    if (vm_q.msg[index].security != 2)
        return 0;
    const int r = smtp_StartTls(index);
    // The EHLO over TLS replaces the reply received in the clear, so authenticate then reads the
    // keywords offered under encryption.
    return r < 0 ? r : SayHello(index);
}

void smtp_release_tls(u32 index)
{
    // Nothing is done for a mail that never set up TLS, as CleanupOpenSSL returns at once when
    // both pointers are null.
    CleanupOpenSSL(index);
}

// The mail's own address wins, with the global one as the fallback. The returned pointer refers to
// storage that is not the caller's to free.
const char *smtp_sender(const vm_q_msg &m)
{
    return m.snd.addr[0] ? m.snd.addr : g_sndemail;
}

const char *smtp_domain(const vm_q_msg &m)
{
    return m.snd.domain[0] ? m.snd.domain : g_domain_name;
}
