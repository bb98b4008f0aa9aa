// The main build's SMTP session: plain TCP or TLS (from the first byte or by
// STARTTLS), AUTH LOGIN or PLAIN, the mail's own sender, and a broken
// connection told apart so that the worker can try again.
#include "mail/smtp.h"
#include "mail/smtp_impl.h"

#include "mail/compose.h"
#include "mail/mail.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/base64.h"
#include "runtime/monotime.h"
#include "runtime/sockwait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

u8 GetSecurityType(u32 index)
{
    return vm_q.msg[index].security;
}

void SetSecurityType(u32 index, u8 value)
{
    vm_q.msg[index].security = value;
}

int smtp_send_bytes(u32 index, u32 timeout_s, const char *data, u32 count)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.m_ssl)
        return smtp_send_bytes_SSL(index, timeout_s, data, count);
    const i64 deadline = mono_ms() + smtp_seconds_ms(timeout_s);
    u32 done = 0;
    while (done < count) {
        const int w = sock_wait_until(m.hSocket, POLLOUT, deadline);
        if (w < 0) {
            SMTP_T1("%06ld smtp-h%02d> smtp_SendData - select error %d(%d)\r\n", smtp_ticks(), int(index), w, errno);
            m_bConnected = 0;
            return -1;
        }
        if (w == 0) {
            SMTP_T1("%06ld smtp-h%02d> smtp_SendData - timeout\r\n", smtp_ticks(), int(index));
            m_bConnected = 0;
            return -1;
        }
        const ssize_t r = send(m.hSocket, data + done, count - done, MSG_NOSIGNAL);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (r <= 0) {
            SMTP_T1("%06ld smtp-h%02d> smtp_SendData - send error %d[%d]\r\n", smtp_ticks(), int(index), int(r), errno);
            m_bConnected = 0;
            return -2;
        }
        done += u32(r);
    }
    return 0;
}

int smtp_SendData(u32 index, u32 timeout_s)
{
    if (vm_q.msg[index].m_ssl)
        return smtp_SendData_SSL(index, timeout_s, -1);
    return smtp_send_bytes(index, timeout_s, sndBuffer, u32(std::strlen(sndBuffer)));
}

int ReceiveData(u32 index, u32 timeout_s)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.m_ssl)
        return smtp_ReceiveData_SSL(index, timeout_s);
    const u32 room = SMTP_RCV_BUF - 1 - rcvLength;
    if (room == 0) {
        SMTP_T1("%06ld smtp-h%02d> ReceiveData - LACK_OF_MEMORY\r\n", smtp_ticks(), int(index));
        return -1;
    }
    const i64 deadline = mono_ms() + smtp_seconds_ms(timeout_s);
    for (;;) {
        const int w = sock_wait_until(m.hSocket, POLLIN, deadline);
        if (w < 0) {
            SMTP_T1("%06ld smtp-h%02d> ReceiveData - select error %d(%d)\r\n", smtp_ticks(), int(index), w, errno);
            return -1;
        }
        if (w == 0) {
            SMTP_T1("%06ld smtp-h%02d> ReceiveData - SERVER_NOT_RESPONDING\r\n", smtp_ticks(), int(index));
            return -1;
        }
        const ssize_t r = recv(m.hSocket, rcvBuffer + rcvLength, room, 0);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (r < 0) {
            SMTP_T1("%06ld smtp-h%02d> ReceiveData - recv error %d[%d]\r\n", smtp_ticks(), int(index), int(r), errno);
            return -1;
        }
        if (r == 0) {
            SMTP_T1("%06ld smtp-h%02d> ReceiveData - zero buf length\r\n", smtp_ticks(), int(index));
            return -1;
        }
        rcvLength += u32(r);
        rcvBuffer[rcvLength] = 0;
        return 0;
    }
}

int SayHello(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    std::snprintf(m.addr.domain, sizeof m.addr.domain, "%s", smtp_domain(m));
    SMTP_T1("%06ld smtp-h%02d> EHLO\r\n", smtp_ticks(), int(index));
    SMTP_T1("%06ld smtp-h%02d> EHLO %s\r\n", smtp_ticks(), int(index), m.addr.domain);
    std::snprintf(sndBuffer, sizeof sndBuffer, "EHLO %s\r\n", m.addr.domain);
    const int r = smtp_exchange(index, SMTP_EHLO);
    if (r == 0)
        m_bConnected = 1;
    return r;
}

int SayQuit(u32 index)
{
    SMTP_T1("%06ld smtp-h%02d> QUIT!\r\n", smtp_ticks(), int(index));
    std::snprintf(sndBuffer, sizeof sndBuffer, "QUIT\r\n");
    return smtp_exchange(index, SMTP_QUIT);
}

namespace {
int authenticate(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (!m.addr.usr_id[0] || !m.addr.passwd[0]) {
        SMTP_T1("%06ld smtp-h%02d> no user id or password: authentication skipped\r\n", smtp_ticks(), int(index));
        return 0;
    }
    if (!IsKeywordSupported(rcvBuffer, "AUTH"))
        return 0;
    const u32 ul = u32(strnlen(m.addr.usr_id, sizeof m.addr.usr_id));
    const u32 pl = u32(strnlen(m.addr.passwd, sizeof m.addr.passwd));
    if (IsKeywordSupported(rcvBuffer, "LOGIN")) {
        SMTP_T1("%06ld smtp-h%02d> AUTH LOGIN\r\n", smtp_ticks(), int(index));
        std::snprintf(sndBuffer, sizeof sndBuffer, "AUTH LOGIN\r\n");
        int r = smtp_exchange(index, SMTP_AUTH_LOGIN);
        if (r < 0)
            return r;
        SMTP_T1("%06ld smtp-h%02d> USER ID[%s]\r\n", smtp_ticks(), int(index), m.addr.usr_id);
        u32 n = base64_encode_line(reinterpret_cast<const u8 *>(m.addr.usr_id), sndBuffer, ul);
        std::memcpy(sndBuffer + n, "\r\n", 3);
        if ((r = smtp_exchange(index, SMTP_AUTH_USER)) < 0)
            return r;
        SMTP_T1("%06ld smtp-h%02d> PASSWD\r\n", smtp_ticks(), int(index));
        n = base64_encode_line(reinterpret_cast<const u8 *>(m.addr.passwd), sndBuffer, pl);
        std::memcpy(sndBuffer + n, "\r\n", 3);
        return smtp_exchange(index, SMTP_AUTH_PASS);
    }
    if (IsKeywordSupported(rcvBuffer, "PLAIN")) {
        // authorization identity (none), NUL, user, NUL, password
        u8 plain[2 * VM_Q_TEXT + 2];
        u32 n = 0;
        plain[n++] = 0;
        std::memcpy(plain + n, m.addr.usr_id, ul);
        n += ul;
        plain[n++] = 0;
        std::memcpy(plain + n, m.addr.passwd, pl);
        n += pl;
        u32 o = u32(std::snprintf(sndBuffer, sizeof sndBuffer, "AUTH PLAIN "));
        o += base64_encode_line(plain, sndBuffer + o, n);
        std::memcpy(sndBuffer + o, "\r\n", 3);
        const int r = smtp_exchange(index, SMTP_AUTH_PLAIN);
        SMTP_T1("%06ld smtp-h%02d> AUTH_PLAIN\r\n", smtp_ticks(), int(index));
        return r;
    }
    SMTP_T1("%06ld smtp-h%02d> AUTH: not supported\r\n", smtp_ticks(), int(index));
    return 0;
}
} // namespace

void smtp_trace_no_file(u32 index)
{
    if (trace_switch(TR_MAIL))
        std::printf("%06ld %02d> no file to be sent.. \r\n", smtp_ticks(), int(index));
}

int process_smtp(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    int r;
    if (m.security == 1 || m.security == 2) {
        if (InitOpenSSL(index) < 0)
            return -1;
        if (m.security == 1 && OpenSSLConnect(index) < 0)
            return -1;
    }
    if (smtp_Response(index, smtp_row(SMTP_GREETING).recv_timeout, smtp_row(SMTP_GREETING).expected) < 0)
        return -1;
    if ((r = SayHello(index)) < 0)
        return r;
    if (m.security == 2) {
        if ((r = smtp_StartTls(index)) < 0)
            return r;
        if ((r = SayHello(index)) < 0)
            return r;
    }
    if ((r = authenticate(index)) < 0)
        return r;

    if ((r = smtp_send_mail(index)) < 0)
        return r;

    // The server has taken the mail: what QUIT gets no longer changes that.
    SMTP_T1("%06ld smtp-h%02d> QUIT\r\n", smtp_ticks(), int(index));
    if (SayQuit(index) < 0)
        SMTP_T1("%06ld smtp-h%02d> QUIT failed after the mail was accepted\r\n", smtp_ticks(), int(index));
    m_bConnected = 0;
    return 0;
}

// The connection's TLS state, socket and attachment file are let go.
static void _ReleaseSession(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    m_bConnected = 0;
    CleanupOpenSSL(index);
    if (m.hSocket >= 0)
        close(m.hSocket);
    m.hSocket = -1;
    smtp_CloseFile(index);
}

int server_disconnection(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    SMTP_T1("%06ld smtp-h%02d> server_disconnection!\r\n", smtp_ticks(), int(index));
    if (m_bConnected && m.hSocket >= 0)
        SayQuit(index);
    _ReleaseSession(index);
    return 0;
}

int clean_broken_pipe(u32 index)
{
    SMTP_T1("%06ld smtp-h%02d> clean_broken_pipe!\r\n", smtp_ticks(), int(index));
    _ReleaseSession(index);
    return 0;
}

const char *smtp_sender(const vm_q_msg &m)
{
    return m.snd.addr[0] ? m.snd.addr : g_sndemail;
}

const char *smtp_domain(const vm_q_msg &m)
{
    return m.snd.domain[0] ? m.snd.domain : g_domain_name;
}

void smtp_session_end(u32 index, int r)
{
    if (r == -2)
        clean_broken_pipe(index);
    else
        server_disconnection(index);
}
