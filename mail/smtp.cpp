// The parts of the SMTP client that both builds share: the reply reader,
// the keyword test, address checks and the connection to the server; each
// build's own dialogue is in its session file.
#include "mail/smtp.h"
#include "mail/smtp_impl.h"

#include "control/startup.h"
#include "mail/compose.h"
#include "mail/mail.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/monotime.h"
#include "runtime/sockwait.h"
#include "vmb_profile.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>


char sndBuffer[SMTP_SND_BUF];
char rcvBuffer[SMTP_RCV_BUF];
u32 rcvLength;

namespace {
// Characters of an unquoted local part; the dot is left to dot_atom. Space, angle brackets, CR and
// LF are not among them, so an address that passes cannot end its command early.
bool is_atext(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+/=?^_`{|}~-", c) != nullptr;
}

// Checks s up to but not including end: not empty, no dot at either end, no two dots in a row, and
// each other character accepted by ok.
bool dot_atom(const char *s, const char *end, bool (*ok)(unsigned char))
{
    if (s == end || *s == '.' || end[-1] == '.')
        return false;
    for (const char *p = s; p < end; p++) {
        if (*p == '.') {
            // Reading p[1] stays inside the text, since the last character is known not to be a
            // dot.
            if (p[1] == '.')
                return false;
        } else if (!ok(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return true;
}

bool is_ldh(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

bool smtp_domain_ok(const char *s, const char *end)
{
    // The bracket form is tried first, as dot_atom would refuse the brackets. Their content is
    // copied out because inet_pton needs a NUL after it; empty or overlong content is refused.
    if (end - s >= 2 && *s == '[' && end[-1] == ']') {
        in_addr a;
        char lit[20];
        const size_t n = size_t(end - s - 2);
        if (n == 0 || n >= sizeof lit)
            return false;
        std::memcpy(lit, s + 1, n);
        lit[n] = 0;
        return inet_pton(AF_INET, lit, &a) == 1;
    }
    return dot_atom(s, end, is_ldh);
}

const smtp_command &smtp_row(u32 id)
{
    // The id must have a row in command_list, as the result of the search is used directly.
    return *FindCommandEntry(id);
}

i64 smtp_seconds_ms(u32 s)
{
    // Widened before the multiplication, so large values do not wrap at 32 bits.
    return i64(s) * 1000;
}

int smtp_exchange(u32 index, u32 id)
{
    const smtp_command &c = smtp_row(id);
    int r = smtp_SendData(index, c.send_timeout);
    // After a failed send no reply is awaited. The caller gets the send's own result, so -2 still
    // tells a broken connection from the -1 of a wrong or absent reply.
    if (r < 0)
        return r;
    return smtp_Response(index, c.recv_timeout, c.expected);
}

int smtp_SendFileDataBlock(u32 index, u32 timeout_s, i32 count)
{
    if (count <= 0)
        return 0;
    // Never reads past sndBuffer: a larger count is cut to its size, and zero or less counts as
    // done.
    if (u32(count) > SMTP_SND_BUF)
        count = SMTP_SND_BUF;
    return smtp_send_bytes(index, timeout_s, sndBuffer, u32(count));
}

// Each step overwrites sndBuffer and must succeed before the next one starts. The order is that of
// SMTP: sender, recipient, DATA, then the content.
int smtp_send_mail(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    int r;
    std::snprintf(sndBuffer, sizeof sndBuffer, "MAIL FROM:<%s>\r\n", m.addr.from);
    if ((r = smtp_exchange(index, SMTP_MAIL_FROM)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> MAIL FROM:<%s>\r\n", smtp_ticks(), int(index), m.addr.from);
    std::snprintf(sndBuffer, sizeof sndBuffer, "RCPT TO:<%s>\r\n", m.addr.to);
    if ((r = smtp_exchange(index, SMTP_RCPT_TO)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> RCPT TO:<%s>\r\n", smtp_ticks(), int(index), m.addr.to);
    std::snprintf(sndBuffer, sizeof sndBuffer, "DATA\r\n");
    if ((r = smtp_exchange(index, SMTP_DATA)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> DATA\r\n", smtp_ticks(), int(index));

    // From here to the final dot the server sends no reply, so the parts are only sent, and this
    // row serves just for its send time-out.
    const u32 body_to = smtp_row(SMTP_BODY).send_timeout;
    FormatHeader(index, sndBuffer);
    if ((r = smtp_SendData(index, body_to)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> FormatHeader\r\n", smtp_ticks(), int(index));
    FormatSubHeader(index, sndBuffer);
    if ((r = smtp_SendData(index, body_to)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> FormatSubHeader\r\n", smtp_ticks(), int(index));
    // A failed file check does not fail the mail: it is traced, and the mail goes out without its
    // attachment.
    if (smtp_CheckFileData(index) == 0) {
        if (m.minfo.attach == 1) {
            SMTP_T1("%06ld smtp-h%02d> Send Attached FILE..\r\n", smtp_ticks(), int(index));
            if ((r = smtp_SendFileData(index, body_to)) < 0)
                return r;
        }
    } else if (trace_switch(TR_MAIL)) {
        if (VMB_PROFILE_SMTP_NO_FILE_STDOUT)
            std::printf(VMB_PROFILE_SMTP_NO_FILE_TRACE, smtp_ticks(), int(index));
        else
            mt_printf(VMB_PROFILE_SMTP_NO_FILE_TRACE, smtp_ticks(), int(index));
    }

    // Closes the multipart body, then sends the line with a single dot that ends DATA. Only the
    // reply to this step shows that the server accepted the mail.
    std::snprintf(sndBuffer, sizeof sndBuffer, "\r\n\r\n--=Tovra_RUMO_QXE--\r\n\r\n.\r\n");
    if ((r = smtp_exchange(index, SMTP_DATA_END)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> DATA_END\r\n", smtp_ticks(), int(index));
    return 0;
}

const smtp_command *FindCommandEntry(u32 id)
{
    // Only the low byte of the ids is compared, and the first matching row wins; null when none
    // does.
    for (const smtp_command &c : command_list)
        if ((c.id & 0xFF) == (id & 0xFF))
            return &c;
    return nullptr;
}

int tovra_toupper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Compares at most n characters, ignoring the case of a to z, and stops at a common NUL. The sign
// of the result orders the texts as strncmp does.
int tovra_strnicmp(const char *a, const char *b, u32 n)
{
    for (u32 i = 0; i < n; i++) {
        const int x = tovra_toupper(static_cast<unsigned char>(a[i]));
        const int y = tovra_toupper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x - y;
        if (x == 0)
            return 0;
    }
    return 0;
}

int IsKeywordSupported(const char *text, const char *keyword)
{
    if (!text || !keyword)
        return 0;
    const size_t tl = std::strlen(text), kl = std::strlen(keyword);
    if (kl > tl)
        return 0;
    // Starts at 1 because the character before the keyword is looked at. In "250-STARTTLS" with CR
    // LF the match is at 4, after the hyphen, and the CR LF at 12 ends it; a longer word that
    // merely begins with the keyword does not count.
    for (size_t p = 1; p + kl <= tl; p++) {
        const char before = text[p - 1];
        if (before != ' ' && before != '-' && before != '=')
            continue;
        if (tovra_strnicmp(text + p, keyword, u32(kl)) != 0)
            continue;
        const size_t a = p + kl;
        if (a >= tl)
            continue;
        if (text[a] == ' ' || text[a] == '=' || (text[a] == '\r' && a + 1 < tl && text[a + 1] == '\n'))
            return 1;
    }
    return 0;
}

int smtp_addr_ok(const char *text)
{
    if (!text)
        return 0;
    const char *at = std::strchr(text, '@');
    // Exactly one at sign is allowed; it splits the text into the two parts checked below.
    if (!at || std::strchr(at + 1, '@'))
        return 0;
    const char *end = text + std::strlen(text);
    return dot_atom(text, at, [](unsigned char c) { return is_atext(c); }) && smtp_domain_ok(at + 1, end) ? 1 : 0;
}

// Gives 1 with the connected socket in the queue entry, or -1 with the socket closed and hSocket
// back at -1, so later cleanup finds no stale descriptor.
int server_connection(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    m.hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m.hSocket < 0) {
        m.hSocket = -1;
        SMTP_T1("%06ld smtp-h%02d> INVALID_SOCKET\r\n", smtp_ticks(), int(index));
        return -1;
    }
    // The DSCP fills the upper six bits of the TOS byte, hence the factor 4: 46 becomes 184.
    int one = 1, tos = own_dscp() * 4;
    setsockopt(m.hSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(m.hSocket, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    // Set before connecting, so that the connect can be given up after smtp_connect_ms.
    if (sock_nonblock(m.hSocket) < 0) {
        close(m.hSocket);
        m.hSocket = -1;
        SMTP_T1("%06ld smtp-h%02d> ioctl - nonblocking failed!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    const int r = sock_connect(m.hSocket, m.server, smtp_connect_ms);
    if (r == 0) {
        SMTP_T1("%06ld smtp-h%02d> connect - connection success!\r\n", smtp_ticks(), int(index));
        return 1;
    }
    if (r == -2)
        SMTP_T1("%06ld smtp-h%02d> connect - connection time-out!\r\n", smtp_ticks(), int(index));
    else
        SMTP_T1("%06ld smtp-h%02d> connect - error %d!\r\n", smtp_ticks(), int(index), errno);
    close(m.hSocket);
    m.hSocket = -1;
    return -1;
}

int smtp_reply_code(const char *text, u32 n)
{
    u32 line = 0;
    // A CR at the end of the received text is no line end until its LF arrives with a later chunk.
    for (u32 i = 0; i + 1 < n; i++) {
        if (text[i] != '\r' || text[i + 1] != '\n')
            continue;
        const char *l = text + line;
        const u32 len = i + 2 - line;   // with its CR LF
        line = i + 2;
        if (len <= 4)
            continue;
        if (l[0] < '0' || l[0] > '9' || l[1] < '0' || l[1] > '9' || l[2] < '0' || l[2] > '9')
            continue;
        // A space after the digits, or nothing at all, marks the final line; a hyphen means more
        // follow. "250-a" then "250 ok", each with CR LF, skips the first line and returns 250
        // from the second.
        if (len == 5 || l[3] == ' ')
            return (l[0] - '0') * 100 + (l[1] - '0') * 10 + (l[2] - '0');
    }
    return -1;
}

int smtp_Response(u32 index, u32 timeout_s, u32 expected)
{
    // Emptied first, because ReceiveData appends. Each pass scans all that has been collected, so
    // a reply split over chunks is still found; the time-out applies to each chunk, not to the
    // whole reply.
    rcvLength = 0;
    rcvBuffer[0] = 0;
    int code = -1;
    while (code < 0) {
        if (ReceiveData(index, timeout_s) < 0) {
            // The server is gone or silent: nothing more is said to it.
            m_bConnected = 0;
            break;
        }
        code = smtp_reply_code(rcvBuffer, rcvLength);
    }
    if (rcvLength == 0)
        SMTP_T1("%06ld smtp-h%02d> smtp_Response - %d\r\n", smtp_ticks(), int(index), code < 0 ? 0 : code);
    else
        SMTP_T1("%06ld smtp-h%02d> smtp_Response - %d\r\n                                 %s\r\n", smtp_ticks(),
                int(index), code < 0 ? 0 : code, rcvBuffer);
    // The sign is tested before the cast, which would turn -1 into a large unsigned code.
    return code >= 0 && u32(code) == expected ? 0 : -1;
}

int clean_broken_pipe(u32 index)
{
    SMTP_T1("%06ld smtp-h%02d> clean_broken_pipe!\r\n", smtp_ticks(), int(index));
    // Releases the session directly, with no further command to a server whose connection is
    // broken.
    smtp_release_session(index);
    return 0;
}

int email_send(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    // Cleared for each mail, so that a state left by the previous one cannot make this one owe a
    // QUIT.
    m_bConnected = 0;
    // Sender and domain are stored in the entry first, so the checks below see the same, possibly
    // shortened, texts that the commands will use.
    std::snprintf(m.addr.from, sizeof m.addr.from, "%s", smtp_sender(m));
    std::snprintf(m.addr.domain, sizeof m.addr.domain, "%s", smtp_domain(m));
    // Order texts go into commands: anything but a plain address could
    // smuggle a command in, so such a mail is refused before it connects.
    if (!smtp_addr_ok(m.addr.to) || !smtp_addr_ok(m.addr.from) ||
        !smtp_domain_ok(m.addr.domain, m.addr.domain + std::strlen(m.addr.domain))) {
        mt_printf("%06ld smtp-h%02d> invalid address: mail refused\r\n", smtp_ticks(), int(index));
        return -1;
    }
    if (server_connection(index) < 0) {
        server_disconnection(index);
        return -1;
    }
    const int r = process_smtp(index);
    // With the profile switch on, -2 takes the broken-pipe path and other results the normal
    // disconnection. With it off, results of 0 or below, -2 included, are disconnected here.
    if (VMB_PROFILE_SMTP_PIPE_TOLD && r == -2)
        clean_broken_pipe(index);
    else if (VMB_PROFILE_SMTP_PIPE_TOLD || r <= 0)
        server_disconnection(index);
    return r;
}
