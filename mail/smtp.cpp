// The SMTP dialogue over plain TCP; the TLS transport is in tls.cpp.
#include "mail/smtp.h"

#include "control/startup.h"
#include "mail/compose.h"
#include "mail/mail.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/base64.h"
#include "runtime/monotime.h"
#include "runtime/sockwait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

smtp_command command_list[SMTP_COMMANDS] = {
    {0, 0, 900, 220, 402},     {1, 900, 900, 250, 301},   {2, 900, 900, 235, 302},
    {3, 900, 900, 334, 303},   {4, 900, 900, 334, 304},   {5, 900, 900, 334, 305},
    {6, 900, 900, 335, 306},   {7, 900, 900, 334, 407},   {8, 900, 900, 235, 406},
    {9, 900, 900, 250, 300},   {10, 900, 900, 250, 309},  {11, 900, 360, 354, 307},
    {12, 540, 0, 0, 415},      {13, 1620, 900, 250, 310}, {14, 900, 900, 221, 308},
    {15, 900, 900, 220, 413},
};

char sndBuffer[SMTP_SND_BUF];
char rcvBuffer[SMTP_RCV_BUF];
u32 rcvLength;
u32 smtp_tls;

namespace {
constexpr i64 CONNECT_MS = 30000;

const smtp_command &row(u32 id)
{
    return *FindCommandEntry(id);
}

i64 seconds_ms(u32 s)
{
    return i64(s) * 1000;
}

// One step: the text of sndBuffer out, then its reply.
int exchange(u32 index, u32 id)
{
    const smtp_command &c = row(id);
    int r = smtp_SendData(index, c.send_timeout);
    if (r < 0)
        return r;
    return smtp_Response(index, c.recv_timeout, c.expected);
}

bool is_atext(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+/=?^_`{|}~-", c) != nullptr;
}

bool dot_atom(const char *s, const char *end, bool (*ok)(unsigned char))
{
    if (s == end || *s == '.' || end[-1] == '.')
        return false;
    for (const char *p = s; p < end; p++) {
        if (*p == '.') {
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

bool domain_ok(const char *s, const char *end)
{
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
} // namespace

const smtp_command *FindCommandEntry(u32 id)
{
    for (const smtp_command &c : command_list)
        if ((c.id & 0xFF) == (id & 0xFF))
            return &c;
    return nullptr;
}

int tovra_toupper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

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
    if (!at || std::strchr(at + 1, '@'))
        return 0;
    const char *end = text + std::strlen(text);
    return dot_atom(text, at, [](unsigned char c) { return is_atext(c); }) && domain_ok(at + 1, end) ? 1 : 0;
}

u8 GetSecurityType(u32 index)
{
    return vm_q.msg[index].security;
}

void SetSecurityType(u32 index, u8 value)
{
    vm_q.msg[index].security = value;
}

void smtp_tls_configure(u32 value)
{
    smtp_tls = value;
}

u32 get_smtp_tls_status()
{
    return smtp_tls;
}

int server_connection(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    m.hSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m.hSocket < 0) {
        m.hSocket = -1;
        SMTP_T1("%06ld smtp-h%02d> INVALID_SOCKET\r\n", smtp_ticks(), int(index));
        return -1;
    }
    int one = 1, tos = g_ucDSCP * 4;
    setsockopt(m.hSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(m.hSocket, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    if (sock_nonblock(m.hSocket) < 0) {
        close(m.hSocket);
        m.hSocket = -1;
        SMTP_T1("%06ld smtp-h%02d> ioctl - nonblocking failed!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    const int r = sock_connect(m.hSocket, m.server, CONNECT_MS);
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

int smtp_send_bytes(u32 index, u32 timeout_s, const char *data, u32 count)
{
    vm_q_msg &m = vm_q.msg[index];
    if (m.m_ssl)
        return smtp_send_bytes_SSL(index, timeout_s, data, count);
    const i64 deadline = mono_ms() + seconds_ms(timeout_s);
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

int smtp_SendFileDataBlock(u32 index, u32 timeout_s, i32 count)
{
    if (count <= 0)
        return 0;
    if (u32(count) > SMTP_SND_BUF)
        count = SMTP_SND_BUF;
    return smtp_send_bytes(index, timeout_s, sndBuffer, u32(count));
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
    const i64 deadline = mono_ms() + seconds_ms(timeout_s);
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

int smtp_reply_code(const char *text, u32 n)
{
    u32 line = 0;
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
        if (len == 5 || l[3] == ' ')
            return (l[0] - '0') * 100 + (l[1] - '0') * 10 + (l[2] - '0');
    }
    return -1;
}

int smtp_Response(u32 index, u32 timeout_s, u32 expected)
{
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
    return code >= 0 && u32(code) == expected ? 0 : -1;
}

int SayHello(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    std::snprintf(m.addr.domain, sizeof m.addr.domain, "%s", m.snd.domain[0] ? m.snd.domain : g_domain_name);
    SMTP_T1("%06ld smtp-h%02d> EHLO\r\n", smtp_ticks(), int(index));
    SMTP_T1("%06ld smtp-h%02d> EHLO %s\r\n", smtp_ticks(), int(index), m.addr.domain);
    std::snprintf(sndBuffer, sizeof sndBuffer, "EHLO %s\r\n", m.addr.domain);
    const int r = exchange(index, SMTP_EHLO);
    if (r == 0)
        m_bConnected = 1;
    return r;
}

int SayQuit(u32 index)
{
    SMTP_T1("%06ld smtp-h%02d> QUIT!\r\n", smtp_ticks(), int(index));
    std::snprintf(sndBuffer, sizeof sndBuffer, "QUIT\r\n");
    return exchange(index, SMTP_QUIT);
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
        int r = exchange(index, SMTP_AUTH_LOGIN);
        if (r < 0)
            return r;
        SMTP_T1("%06ld smtp-h%02d> USER ID[%s]\r\n", smtp_ticks(), int(index), m.addr.usr_id);
        u32 n = base64_encode_line(reinterpret_cast<const u8 *>(m.addr.usr_id), sndBuffer, ul);
        std::memcpy(sndBuffer + n, "\r\n", 3);
        if ((r = exchange(index, SMTP_AUTH_USER)) < 0)
            return r;
        SMTP_T1("%06ld smtp-h%02d> PASSWD\r\n", smtp_ticks(), int(index));
        n = base64_encode_line(reinterpret_cast<const u8 *>(m.addr.passwd), sndBuffer, pl);
        std::memcpy(sndBuffer + n, "\r\n", 3);
        return exchange(index, SMTP_AUTH_PASS);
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
        const int r = exchange(index, SMTP_AUTH_PLAIN);
        SMTP_T1("%06ld smtp-h%02d> AUTH_PLAIN\r\n", smtp_ticks(), int(index));
        return r;
    }
    SMTP_T1("%06ld smtp-h%02d> AUTH: not supported\r\n", smtp_ticks(), int(index));
    return 0;
}
} // namespace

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
    if (smtp_Response(index, row(SMTP_GREETING).recv_timeout, row(SMTP_GREETING).expected) < 0)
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

    std::snprintf(sndBuffer, sizeof sndBuffer, "MAIL FROM:<%s>\r\n", m.addr.from);
    if ((r = exchange(index, SMTP_MAIL_FROM)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> MAIL FROM:<%s>\r\n", smtp_ticks(), int(index), m.addr.from);
    std::snprintf(sndBuffer, sizeof sndBuffer, "RCPT TO:<%s>\r\n", m.addr.to);
    if ((r = exchange(index, SMTP_RCPT_TO)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> RCPT TO:<%s>\r\n", smtp_ticks(), int(index), m.addr.to);
    std::snprintf(sndBuffer, sizeof sndBuffer, "DATA\r\n");
    if ((r = exchange(index, SMTP_DATA)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> DATA\r\n", smtp_ticks(), int(index));

    const u32 body_to = row(SMTP_BODY).send_timeout;
    FormatHeader(index, sndBuffer);
    if ((r = smtp_SendData(index, body_to)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> FormatHeader\r\n", smtp_ticks(), int(index));
    FormatSubHeader(index, sndBuffer);
    if ((r = smtp_SendData(index, body_to)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> FormatSubHeader\r\n", smtp_ticks(), int(index));
    if (smtp_CheckFileData(index) == 0) {
        if (m.minfo.attach == 1) {
            SMTP_T1("%06ld smtp-h%02d> Send Attached FILE..\r\n", smtp_ticks(), int(index));
            if ((r = smtp_SendFileData(index, body_to)) < 0)
                return r;
        }
    } else if (tr1_Flag) {
        std::printf("%06ld %02d> no file to be sent.. \r\n", smtp_ticks(), int(index));
    }

    std::snprintf(sndBuffer, sizeof sndBuffer, "\r\n\r\n--=Tovra_RUMO_QXE--\r\n\r\n.\r\n");
    if ((r = exchange(index, SMTP_DATA_END)) < 0)
        return r;
    SMTP_T1("%06ld smtp-h%02d> DATA_END\r\n", smtp_ticks(), int(index));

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

int email_send(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    m_bConnected = 0;
    std::snprintf(m.addr.from, sizeof m.addr.from, "%s", m.snd.addr[0] ? m.snd.addr : g_sndemail);
    std::snprintf(m.addr.domain, sizeof m.addr.domain, "%s", m.snd.domain[0] ? m.snd.domain : g_domain_name);
    // Order texts go into commands: anything but a plain address could
    // smuggle a command in, so such a mail is refused before it connects.
    if (!smtp_addr_ok(m.addr.to) || !smtp_addr_ok(m.addr.from) ||
        !domain_ok(m.addr.domain, m.addr.domain + std::strlen(m.addr.domain))) {
        mt_printf("%06ld smtp-h%02d> invalid address: mail refused\r\n", smtp_ticks(), int(index));
        return -1;
    }
    if (server_connection(index) < 0) {
        server_disconnection(index);
        return -1;
    }
    const int r = process_smtp(index);
    if (r == -2)
        clean_broken_pipe(index);
    else
        server_disconnection(index);
    return r;
}
