// The pieces of the SMTP session that both builds share: the plain TCP
// transfers, EHLO and QUIT, the dialogue's course, the AUTH dialogues and
// the session's release.
// Each build's session file gives the traces of a failed transfer, the
// form of an AUTH line and what it does before and after.
#include "mail/smtp.h"
#include "mail/smtp_impl.h"

#include "mail/compose.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/monotime.h"
#include "runtime/sockwait.h"
#include "vmb_profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// MSG_NOSIGNAL: a server that has closed makes the send fail, never the
// process end.
SmtpTcpEnd smtp_tcp_send(u32 index, u32 timeout_s, const char *data, u32 count, int *result)
{
    vm_q_msg &m = vm_q.msg[index];
    // The deadline is taken once for the whole buffer, so partial progress does not extend it: a
    // server that drains the data a few bytes at a time still runs into the time-out.
    const i64 deadline = mono_ms() + smtp_seconds_ms(timeout_s);
    u32 done = 0;
    while (done < count) {
        const int w = sock_wait_until(m.hSocket, POLLOUT, deadline);
        if (w <= 0) {
            *result = w;
            // Clearing m_bConnected on a failed send keeps server_disconnection from sending QUIT
            // over a link that no longer takes data.
            m_bConnected = 0;
            return w < 0 ? SMTP_TCP_WAIT_ERROR : SMTP_TCP_TIMEOUT;
        }
        const ssize_t r = send(m.hSocket, data + done, count - done, MSG_NOSIGNAL);
        // The socket can refuse the data although the wait reported it ready, or a signal can
        // interrupt the call. Neither is a failure, so the loop waits again under the same
        // deadline.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (r <= 0) {
            *result = int(r);
            m_bConnected = 0;
            return SMTP_TCP_ERROR;
        }
        // A send may take part of the data. With count 1000 and a first result of 400, the next
        // round sends 600 bytes from data + 400.
        done += u32(r);
    }
    // On success *result is left untouched, and a count of 0 gets here without using the socket.
    return SMTP_TCP_DONE;
}

// Appends what one successful recv delivers to rcvBuffer and returns. Whether that completes a
// reply is not judged here, so a caller may need several calls for one reply.
SmtpTcpEnd smtp_tcp_receive(u32 index, u32 timeout_s, int *result)
{
    vm_q_msg &m = vm_q.msg[index];
    // One byte stays reserved for the terminator written after each read, so the buffer can be
    // searched as text. The subtraction relies on rcvLength staying at or below SMTP_RCV_BUF - 1.
    const u32 room = SMTP_RCV_BUF - 1 - rcvLength;
    if (room == 0)
        return SMTP_TCP_FULL;
    const i64 deadline = mono_ms() + smtp_seconds_ms(timeout_s);
    for (;;) {
        const int w = sock_wait_until(m.hSocket, POLLIN, deadline);
        if (w <= 0) {
            *result = w;
            return w < 0 ? SMTP_TCP_WAIT_ERROR : SMTP_TCP_TIMEOUT;
        }
        const ssize_t r = recv(m.hSocket, rcvBuffer + rcvLength, room, 0);
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        // A result of 0 is the peer's orderly close and is told apart from an error, for which
        // errno is meaningful.
        if (r <= 0) {
            *result = int(r);
            return r < 0 ? SMTP_TCP_ERROR : SMTP_TCP_CLOSED;
        }
        rcvLength += u32(r);
        rcvBuffer[rcvLength] = 0;
        return SMTP_TCP_DONE;
    }
}

// The name is copied into the mail's slot first, so the trace and the command show the same text.
// Under STARTTLS this runs twice, once in the clear and once over TLS.
int SayHello(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    std::snprintf(m.addr.domain, sizeof m.addr.domain, "%s", smtp_domain(m));
    SMTP_T1("%06ld smtp-h%02d> EHLO\r\n", smtp_ticks(), int(index));
    SMTP_T1("%06ld smtp-h%02d> EHLO %s\r\n", smtp_ticks(), int(index), m.addr.domain);
    std::snprintf(sndBuffer, sizeof sndBuffer, "EHLO %s\r\n", m.addr.domain);
    const int r = smtp_exchange(index, SMTP_EHLO);
    // From here on the server has answered EHLO, and server_disconnection will end the session
    // with QUIT.
    if (r == 0)
        m_bConnected = 1;
    return r;
}

// Leaves m_bConnected as it is; process_smtp and smtp_release_session clear it themselves.
int SayQuit(u32 index)
{
    SMTP_T1("%06ld smtp-h%02d> QUIT!\r\n", smtp_ticks(), int(index));
    std::snprintf(sndBuffer, sizeof sndBuffer, "QUIT\r\n");
    return smtp_exchange(index, SMTP_QUIT);
}

namespace {
// Without a user id or a password the mail goes without authentication,
// or (as the profile has it) fails when the server offers AUTH.
int authenticate(u32 index)
{
    const vm_q_msg &m = vm_q.msg[index];
    if (VMB_PROFILE_SMTP_AUTH_OPTIONAL && (!m.addr.usr_id[0] || !m.addr.passwd[0])) {
        SMTP_T1("%06ld smtp-h%02d> no user id or password: authentication skipped\r\n", smtp_ticks(), int(index));
        return 0;
    }
    // The keyword is looked up in rcvBuffer, so this must run while the buffer still holds the
    // reply to the latest EHLO. A server that does not offer AUTH gets the mail without it, even
    // when credentials are set.
    if (!IsKeywordSupported(rcvBuffer, "AUTH"))
        return 0;
    if (!m.addr.usr_id[0]) {
        SMTP_T1("%06ld smtp-h%02d> no user id to Auth!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    if (!m.addr.passwd[0]) {
        SMTP_T1("%06ld smtp-h%02d> no password to Auth!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    return smtp_auth_exchange(index);
}
} // namespace

int process_smtp(u32 index)
{
    // Discarded where the build has no TLS, whose functions it lacks.
    if constexpr (VMB_PROFILE_SMTP_TLS) {
        if (smtp_tls_begin(index) < 0)
            return -1;
    }
    // The server speaks first in SMTP, so its greeting is awaited before anything is sent. With
    // TLS from the first byte it already arrives encrypted.
    if (smtp_Response(index, smtp_row(SMTP_GREETING).recv_timeout, smtp_row(SMTP_GREETING).expected) < 0)
        return -1;
    int r;
    if ((r = SayHello(index)) < 0)
        return r;
    if constexpr (VMB_PROFILE_SMTP_TLS) {
        if ((r = smtp_tls_after_hello(index)) < 0)
            return r;
    }
    // The short circuit keeps the mail from being sent when authentication has failed, and r
    // carries the code of whichever step failed.
    if ((r = authenticate(index)) < 0 || (r = smtp_send_mail(index)) < 0)
        return r;
    // The server has taken the mail: what QUIT gets no longer changes that.
    SMTP_T1("%06ld smtp-h%02d> QUIT\r\n", smtp_ticks(), int(index));
    if (SayQuit(index) < 0 && VMB_PROFILE_SMTP_TRACE_MORE)
        SMTP_T1("%06ld smtp-h%02d> QUIT failed after the mail was accepted\r\n", smtp_ticks(), int(index));
    // Cleared so that a later server_disconnection does not send a second QUIT.
    m_bConnected = 0;
    return 0;
}

// LOGIN is preferred to PLAIN when both are offered. A refused LOGIN ends the attempt, with no
// fallback to PLAIN.
int smtp_auth_exchange(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    // strnlen stops at the field's size, so a field filled to its last byte is not read past its
    // end.
    const u32 ul = u32(strnlen(m.addr.usr_id, sizeof m.addr.usr_id));
    const u32 pl = u32(strnlen(m.addr.passwd, sizeof m.addr.passwd));
    if (IsKeywordSupported(rcvBuffer, "LOGIN")) {
        SMTP_T1("%06ld smtp-h%02d> AUTH LOGIN\r\n", smtp_ticks(), int(index));
        std::snprintf(sndBuffer, sizeof sndBuffer, "AUTH LOGIN\r\n");
        int r = smtp_exchange(index, SMTP_AUTH_LOGIN);
        if (r < 0)
            return r;
        if (VMB_PROFILE_SMTP_TRACE_MORE)
            SMTP_T1("%06ld smtp-h%02d> USER ID[%s]\r\n", smtp_ticks(), int(index), m.addr.usr_id);
        else
            SMTP_T1("%06ld smtp-h%02d> USER ID\r\n", smtp_ticks(), int(index));
        smtp_auth_line("", reinterpret_cast<const u8 *>(m.addr.usr_id), ul);
        // The password may go out only after the server has answered the user id, since LOGIN asks
        // for the two in separate steps.
        if ((r = smtp_exchange(index, SMTP_AUTH_USER)) < 0)
            return r;
        SMTP_T1("%06ld smtp-h%02d> PASSWD\r\n", smtp_ticks(), int(index));
        smtp_auth_line("", reinterpret_cast<const u8 *>(m.addr.passwd), pl);
        return smtp_exchange(index, SMTP_AUTH_PASS);
    }
    if (IsKeywordSupported(rcvBuffer, "PLAIN")) {
        // authorization identity (none), NUL, user, NUL, password
        u8 plain[2 * VM_Q_TEXT + 2];
        u32 n = 0;
        // User "ab" with password "xyz" gives 0 a b 0 x y z, so n ends at 7. The length is passed
        // on because the NUL bytes rule out strlen.
        plain[n++] = 0;
        std::memcpy(plain + n, m.addr.usr_id, ul);
        n += ul;
        plain[n++] = 0;
        std::memcpy(plain + n, m.addr.passwd, pl);
        n += pl;
        smtp_auth_line("AUTH PLAIN ", plain, n);
        const int r = smtp_exchange(index, SMTP_AUTH_PLAIN);
        SMTP_T1("%06ld smtp-h%02d> AUTH_PLAIN\r\n", smtp_ticks(), int(index));
        return r;
    }
    SMTP_T1("%06ld smtp-h%02d> AUTH: not supported\r\n", smtp_ticks(), int(index));
    // With neither mechanism on offer the result is 0, and process_smtp goes on to send the mail
    // without authentication.
    return 0;
}

void smtp_release_session(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    m_bConnected = 0;
    // TLS is released while the descriptor is still open. SSL_set_fd does not hand over the
    // socket, so the close below is still needed afterwards.
    if constexpr (VMB_PROFILE_SMTP_TLS)
        smtp_release_tls(index);
    if (m.hSocket >= 0)
        close(m.hSocket);
    // With -1 stored, a second release does not close a descriptor number that may have been
    // reused meanwhile.
    m.hSocket = -1;
    smtp_CloseFile(index);
}

int server_disconnection(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    SMTP_T1("%06ld smtp-h%02d> server_disconnection!\r\n", smtp_ticks(), int(index));
    // QUIT is sent only if EHLO was answered and the link is not known to be broken. Its result is
    // ignored, because the session is released either way.
    if (m_bConnected && m.hSocket >= 0)
        SayQuit(index);
    smtp_release_session(index);
    return 0;
}
