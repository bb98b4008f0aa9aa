// The older build's SMTP session: plain TCP only, the board's own sender
// (or the built-in one while the console's switch is set), authentication
// whenever the server offers it, and one attempt per mail.
#include "mail/smtp.h"
#include "mail/smtp_impl.h"

#include "control/boardorders.h"
#include "mail/compose.h"
#include "mail/mail.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "legacy/runtime/base64.h"
#include "runtime/monotime.h"
#include "runtime/sockwait.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// The domain and sender used while the console's switch is set.
const char MAIL_PERMIS_DOMAIN[] = "mail.vmboard.local";
const char MAIL_PERMIS_SENDER[] = "vmtest@mail.vmboard.local";

namespace {
// Both failures of a send return -1: the older build tells no broken
// connection apart. MSG_NOSIGNAL: a server that has closed makes the send
// fail, never the process end.
int send_bytes(u32 index, u32 timeout_s, const char *data, u32 count, const char *what)
{
    vm_q_msg &m = vm_q.msg[index];
    const i64 deadline = mono_ms() + smtp_seconds_ms(timeout_s);
    u32 done = 0;
    while (done < count) {
        const int w = sock_wait_until(m.hSocket, POLLOUT, deadline);
        if (w < 0) {
            SMTP_T1("%06ld smtp-h%02d> %s - select error %d\r\n", smtp_ticks(), int(index), what, errno);
            m_bConnected = 0;
            return -1;
        }
        if (w == 0) {
            SMTP_T1("%06ld smtp-h%02d> %s - timeout\r\n", smtp_ticks(), int(index), what);
            m_bConnected = 0;
            return -1;
        }
        const ssize_t r = send(m.hSocket, data + done, count - done, MSG_NOSIGNAL);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (r <= 0) {
            SMTP_T1("%06ld smtp-h%02d> %s - send error %d\r\n", smtp_ticks(), int(index), what, errno);
            m_bConnected = 0;
            return -1;
        }
        done += u32(r);
    }
    return 0;
}

int line_exchange(u32 index, u32 id, const char *text)
{
    std::snprintf(sndBuffer, sizeof sndBuffer, "%s\r\n", text);
    return smtp_exchange(index, id);
}

// Authentication whenever the server offers it; without a user id or a
// password the mail fails.
int authenticate(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (!IsKeywordSupported(rcvBuffer, "AUTH"))
        return 0;
    const u32 ul = u32(strnlen(m.addr.usr_id, sizeof m.addr.usr_id));
    const u32 pl = u32(strnlen(m.addr.passwd, sizeof m.addr.passwd));
    if (ul == 0) {
        SMTP_T1("%06ld smtp-h%02d> no user id to Auth!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    if (pl == 0) {
        SMTP_T1("%06ld smtp-h%02d> no password to Auth!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    char arg[base64_line_size(2 * VM_Q_TEXT + 2)];
    if (IsKeywordSupported(rcvBuffer, "LOGIN")) {
        SMTP_T1("%06ld smtp-h%02d> AUTH LOGIN\r\n", smtp_ticks(), int(index));
        if (line_exchange(index, SMTP_AUTH_LOGIN, "AUTH LOGIN") < 0)
            return -1;
        SMTP_T1("%06ld smtp-h%02d> USER ID\r\n", smtp_ticks(), int(index));
        base64_encode(reinterpret_cast<const u8 *>(m.addr.usr_id), arg, ul, sizeof arg);
        if (line_exchange(index, SMTP_AUTH_USER, arg) < 0)
            return -1;
        SMTP_T1("%06ld smtp-h%02d> PASSWD\r\n", smtp_ticks(), int(index));
        base64_encode(reinterpret_cast<const u8 *>(m.addr.passwd), arg, pl, sizeof arg);
        return line_exchange(index, SMTP_AUTH_PASS, arg) < 0 ? -1 : 0;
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
        char line[sizeof arg + 16];
        const int o = std::snprintf(line, sizeof line, "AUTH PLAIN ");
        base64_encode(plain, line + o, n, u32(sizeof line) - u32(o));
        const int r = line_exchange(index, SMTP_AUTH_PLAIN, line);
        SMTP_T1("%06ld smtp-h%02d> AUTH_PLAIN\r\n", smtp_ticks(), int(index));
        return r < 0 ? -1 : 0;
    }
    SMTP_T1("%06ld smtp-h%02d> AUTH: not supported\r\n", smtp_ticks(), int(index));
    return 0;
}

// The connection's socket and attachment files are let go.
void release_session(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    m_bConnected = 0;
    if (m.hSocket >= 0)
        close(m.hSocket);
    m.hSocket = -1;
    smtp_CloseFile(index);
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

int ReceiveData(u32 index, u32 timeout_s)
{
    vm_q_msg &m = vm_q.msg[index];
    const u32 room = SMTP_RCV_BUF - 1 - rcvLength;
    if (room == 0)
        return -1;
    const i64 deadline = mono_ms() + smtp_seconds_ms(timeout_s);
    for (;;) {
        const int w = sock_wait_until(m.hSocket, POLLIN, deadline);
        if (w < 0) {
            SMTP_T1("%06ld smtp-h%02d> ReceiveData - select error %d\r\n", smtp_ticks(), int(index), errno);
            return -1;
        }
        if (w == 0)
            return -1;
        const ssize_t r = recv(m.hSocket, rcvBuffer + rcvLength, room, 0);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (r <= 0) {
            SMTP_T1("%06ld smtp-h%02d> ReceiveData - recv error %d\r\n", smtp_ticks(), int(index), int(r));
            return -1;
        }
        rcvLength += u32(r);
        rcvBuffer[rcvLength] = 0;
        return 0;
    }
}

int SayQuit(u32 index)
{
    SMTP_T1("%06ld smtp-h%02d> QUIT!\r\n", smtp_ticks(), int(index));
    std::snprintf(sndBuffer, sizeof sndBuffer, "QUIT\r\n");
    smtp_exchange(index, SMTP_QUIT);
    return 0;
}

void smtp_trace_no_file(u32 index)
{
    SMTP_T1("%06ld %02d> no file to be sent.. proceeding..\r\n", smtp_ticks(), int(index));
}

int process_smtp(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (smtp_Response(index, smtp_row(SMTP_GREETING).recv_timeout, smtp_row(SMTP_GREETING).expected) < 0)
        return -1;

    std::snprintf(m.addr.domain, sizeof m.addr.domain, "%s", smtp_domain(m));
    SMTP_T1("%06ld smtp-h%02d> EHLO\r\n", smtp_ticks(), int(index));
    SMTP_T1("%06ld smtp-h%02d> EHLO %s\r\n", smtp_ticks(), int(index), m.addr.domain);
    std::snprintf(sndBuffer, sizeof sndBuffer, "EHLO %s\r\n", m.addr.domain);
    if (smtp_exchange(index, SMTP_EHLO) < 0)
        return -1;
    m_bConnected = 1;
    if (authenticate(index) < 0)
        return -1;

    if (smtp_send_mail(index) < 0)
        return -1;
    // The server has taken the mail: what QUIT gets does not count.
    SMTP_T1("%06ld smtp-h%02d> QUIT\r\n", smtp_ticks(), int(index));
    SayQuit(index);
    m_bConnected = 0;
    return 0;
}

int server_disconnection(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    SMTP_T1("%06ld smtp-h%02d> server_disconnection!\r\n", smtp_ticks(), int(index));
    if (m_bConnected && m.hSocket >= 0)
        SayQuit(index);
    release_session(index);
    return 0;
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

// A session ends with QUIT when one is owed: there is no broken connection
// told apart.
void smtp_session_end(u32 index, int r)
{
    if (r <= 0)
        server_disconnection(index);
}
