// TLS of the mail path: the context of one mail (version floor, cipher
// list, trusted authorities), the handshake with the server's name or
// address checked, and the record transport on the non-blocking socket.
#include "mail/smtp.h"

#include "board/paths.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/config.h"
#include "runtime/monotime.h"
#include "runtime/sockwait.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Limits a whole handshake, and in the console probe the TCP connect as well, each with its own 30
// s.
constexpr i64 HANDSHAKE_MS = 30000;
const char DEFAULT_CIPHERS[] = "ARIA128-SHA:AES128-SHA:SEED-SHA";
// Atomic so that threads setting up mails at the same time print the message about dropped ciphers
// once per process run.
std::atomic<bool> s_dropped_told{false};

// A setting stored as an empty string counts as unset and gives the fallback, just as a failed
// read does.
std::string setting(const char *name, const char *fallback)
{
    char v[CONFIG_TEXT_MAX + 1];
    if (ConfigGetParam(name, v, sizeof v) == CONFIG_OK && v[0])
        return v;
    return fallback;
}

// The text must match exactly: "1.2" is accepted, while "TLS1.2" or "1.2 " gives -1, which
// InitOpenSSL turns into a refusal rather than a default.
int version_of(const std::string &v)
{
    if (v == "1.0")
        return TLS1_VERSION;
    if (v == "1.1")
        return TLS1_1_VERSION;
    if (v == "1.2")
        return TLS1_2_VERSION;
    if (v == "1.3")
        return TLS1_3_VERSION;
    return -1;
}

// The names of the list that this TLS library knows; the others are told
// once on the console.
std::string usable_ciphers(SSL_CTX *ctx, const std::string &list)
{
    // Each name is tried by setting it alone as the context's cipher list, which fails when the
    // library selects nothing for it. The trials overwrite the context's list, so the caller must
    // set the joined result afterwards.
    std::string kept, dropped;
    size_t start = 0;
    // For "A:B" the rounds start at 0 and 2, and the next start of 4 exceeds the size of 3. The <=
    // also lets an empty list or a trailing colon through as an empty name, which is skipped.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(start, end - start);
        if (!name.empty()) {
            if (SSL_CTX_set_cipher_list(ctx, name.c_str()) == 1)
                kept += (kept.empty() ? "" : ":") + name;
            else
                dropped += (dropped.empty() ? "" : ", ") + name;
        }
        start = end + 1;
    }
    // Rejected names leave entries in the thread's error queue, where a later SSL_get_error could
    // take them for a failure of the connection.
    ERR_clear_error();
    if (!dropped.empty() && !s_dropped_told.exchange(true))
        mt_printf("smtp> TLS ciphers not offered (unknown to this TLS library): %s\r\n", dropped.c_str());
    return kept;
}

// The pointer is cleared along with the free, so CleanupOpenSSL does not free the context a second
// time.
void fail_ctx(vm_q_msg &m)
{
    SSL_CTX_free(m.m_ctx);
    m.m_ctx = nullptr;
}

// Gives the oldest queued error and drops the rest, or "-" when there is none. The text sits in a
// static buffer that the next call overwrites, so it has to be used at once.
const char *ssl_reason()
{
    static char text[160];
    const unsigned long e = ERR_get_error();
    if (!e)
        return "-";
    ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}
} // namespace

// Prepares the context for one mail and connects nothing. On success m_ctx stays with the slot
// until CleanupOpenSSL; on failure it is null again and the mail does not go on without TLS.
int InitOpenSSL(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    m.m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m.m_ctx) {
        mt_printf("%06ld smtp-h%02d> InitOpenSSL => m_ctx is NULL!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    SSL_CTX_set_options(m.m_ctx, SSL_OP_ALL);
    const std::string min = setting("SMTP_TLS_MIN", "1.2");
    const int version = version_of(min);
    // Sets only the lower bound. A server that supports a newer version than SMTP_TLS_MIN can
    // still negotiate it.
    if (version < 0 || SSL_CTX_set_min_proto_version(m.m_ctx, version) != 1) {
        mt_printf("%06ld smtp-h%02d> InitOpenSSL - SMTP_TLS_MIN [%s] not usable\r\n", smtp_ticks(), int(index),
                  min.c_str());
        fail_ctx(m);
        return -1;
    }
    // This list governs the suites up to TLS 1.2; OpenSSL configures those of TLS 1.3 separately.
    std::string ciphers = usable_ciphers(m.m_ctx, setting("SMTP_TLS_CIPHERS", DEFAULT_CIPHERS));
    if (ciphers.empty()) {
        mt_printf("%06ld smtp-h%02d> InitOpenSSL - no usable cipher in SMTP_TLS_CIPHERS\r\n", smtp_ticks(),
                  int(index));
        fail_ctx(m);
        return -1;
    }
    // TLS 1.0 needs the lowest security level of this library on both sides.
    if (version == TLS1_VERSION)
        ciphers += ":@SECLEVEL=0";
    // Replaces the single name that the last trial in usable_ciphers left in the context with the
    // full list.
    if (SSL_CTX_set_cipher_list(m.m_ctx, ciphers.c_str()) != 1) {
        mt_printf("%06ld smtp-h%02d> InitOpenSSL - cipher list refused\r\n", smtp_ticks(), int(index));
        fail_ctx(m);
        return -1;
    }
    const std::string cafile = setting("SMTP_CAFILE", "");
    // Peer verification needs authorities to check against, so a missing or unreadable file ends
    // the set-up here instead of letting every handshake fail later.
    if (cafile.empty() ||
        SSL_CTX_load_verify_locations(m.m_ctx, board_path(cafile).c_str(), nullptr) != 1) {
        mt_printf("%06ld smtp-h%02d> InitOpenSSL - no trusted authorities (SMTP_CAFILE [%s]): TLS refused\r\n",
                  smtp_ticks(), int(index), cafile.c_str());
        ERR_clear_error();
        fail_ctx(m);
        return -1;
    }
    // For a client this mode makes SSL_connect itself fail when the certificate does not verify,
    // so no separate check follows the handshake.
    SSL_CTX_set_verify(m.m_ctx, SSL_VERIFY_PEER, nullptr);
    SMTP_T1("%06ld smtp-h%02d> InitOpenSSL!\r\n", smtp_ticks(), int(index));
    return 0;
}

namespace {
// The name the server's certificate must carry: the setting's host name,
// else the server's IPv4 address.
int expect_identity(SSL *ssl, const vm_q_msg &m)
{
    const std::string host = setting("SMTP_TLS_HOST", "");
    if (!host.empty()) {
        // The name is also sent in the handshake, so a server that hosts several names can pick
        // the matching certificate.
        SSL_set_tlsext_host_name(ssl, host.c_str());
        return SSL_set1_host(ssl, host.c_str()) == 1 ? 0 : -1;
    }
    // s_addr is already in network byte order, which is the form the 4-byte address comparison
    // expects, so it is passed without conversion.
    X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
    return X509_VERIFY_PARAM_set1_ip(param, reinterpret_cast<const unsigned char *>(&m.server.sin_addr.s_addr),
                                     4) == 1
               ? 0
               : -1;
}

// Waits for what the TLS library asked for: 1 ready, 0 time-out, -1 error.
int wait_for(int fd, int ssl_error, i64 deadline)
{
    // The direction comes from the library's request and not from the caller's operation, since a
    // TLS read may need to write and a write may need to read.
    return sock_wait_until(fd, ssl_error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline);
}
} // namespace

// Needs the context from InitOpenSSL and a connected socket in the slot. When a step after SSL_new
// fails, m_ssl stays set and is left for CleanupOpenSSL to free.
int OpenSSLConnect(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    if (!m.m_ctx) {
        SMTP_T1("%06ld smtp-h%02d> ssl connect - m_ctx(null)!!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    m.m_ssl = SSL_new(m.m_ctx);
    if (!m.m_ssl) {
        SMTP_T1("%06ld smtp-h%02d> ssl connect - m_ssl(null)!!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    SSL_set_fd(m.m_ssl, m.hSocket);
    SMTP_T1("%06ld smtp-h%02d> ssl set_fd(%d), set_mode(%d)!!\r\n", smtp_ticks(), int(index), m.hSocket, 0);
    // The expected identity has to be in place before SSL_connect, because it is compared during
    // the handshake's certificate check.
    if (expect_identity(m.m_ssl, m) < 0) {
        SMTP_T1("%06ld smtp-h%02d> ssl connect - ssl problem!!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    // One deadline covers all round trips, so a server that answers slowly step by step cannot
    // stretch the handshake.
    const i64 deadline = mono_ms() + HANDSHAKE_MS;
    for (;;) {
        const int res = SSL_connect(m.m_ssl);
        const int e = SSL_get_error(m.m_ssl, res);
        SMTP_T1("%06ld smtp-h%02d> ssl connect - res[%d], ecode[%d], errno[%d]!!\r\n", smtp_ticks(), int(index), res,
                e, errno);
        if (res == 1)
            return 0;
        // Only the two "want" results mean that the handshake is still under way on the
        // non-blocking socket. Anything else ends it, and the verify result tells a certificate
        // problem from other causes in the trace.
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            const long v = SSL_get_verify_result(m.m_ssl);
            SMTP_T1("%06ld smtp-h%02d> ssl connect - ssl problem!! verify[%s] %s\r\n", smtp_ticks(), int(index),
                    X509_verify_cert_error_string(v), ssl_reason());
            ERR_clear_error();
            return -1;
        }
        const int w = wait_for(m.hSocket, e, deadline);
        if (w < 0) {
            SMTP_T1("%06ld smtp-h%02d> ssl select - select failed!! %d(%d)\r\n", smtp_ticks(), int(index), w, errno);
            return -1;
        }
        if (w == 0) {
            SMTP_T1("%06ld smtp-h%02d> SSL_connect - connection time-out!\r\n", smtp_ticks(), int(index));
            return -1;
        }
    }
}

// Must follow EHLO directly, because the offer is looked up in the reply that rcvBuffer still
// holds. Without the offer the session fails rather than continuing unencrypted.
int smtp_StartTls(u32 index)
{
    SMTP_T1("%06ld smtp-h%02d> smtp_StartTls!\r\n", smtp_ticks(), int(index));
    if (!IsKeywordSupported(rcvBuffer, "STARTTLS")) {
        SMTP_T1("%06ld smtp-h%02d> received buffer has no STARTTLS!!\r\n", smtp_ticks(), int(index));
        return -1;
    }
    std::snprintf(sndBuffer, sizeof sndBuffer, "STARTTLS\r\n");
    const smtp_command &c = *FindCommandEntry(SMTP_STARTTLS);
    // m_ssl is still null here, so the command and its reply travel over plain TCP.
    int r = smtp_SendData(index, c.send_timeout);
    if (r < 0)
        return r;
    if (smtp_Response(index, c.recv_timeout, c.expected) < 0)
        return -1;
    // The session starts again under TLS: the first EHLO is forgotten.
    m_bConnected = 0;
    // Once this has created m_ssl, the send and receive functions use TLS, and the caller has to
    // say EHLO again.
    return OpenSSLConnect(index) == 0 ? 0 : -1;
}

int smtp_send_bytes_SSL(u32 index, u32 timeout_s, const char *data, u32 count)
{
    vm_q_msg &m = vm_q.msg[index];
    // As with plain TCP, the deadline covers the whole buffer and is not renewed by progress.
    const i64 deadline = mono_ms() + i64(timeout_s) * 1000;
    u32 done = 0;
    while (done < count) {
        // After a "want" result OpenSSL expects the same call to be repeated. done has not moved
        // in that case, so the next round passes the same pointer and length.
        const int r = SSL_write(m.m_ssl, data + done, int(count - done));
        if (r > 0) {
            done += u32(r);
            continue;
        }
        const int e = SSL_get_error(m.m_ssl, r);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            if (e == SSL_ERROR_WANT_WRITE)
                SMTP_T1("%06ld smtp-h%02d> smtp_SendData_SSL - SSL_PROBLEM!!(SSL_ERROR_WANT_WRITE)\r\n", smtp_ticks(),
                        int(index));
            const int w = wait_for(m.hSocket, e, deadline);
            if (w < 0) {
                SMTP_T1("%06ld smtp-h%02d> smtp_SendData_SSL - select error %d(%d)!!\r\n", smtp_ticks(), int(index), w,
                        errno);
                m_bConnected = 0;
                return -1;
            }
            if (w == 0) {
                SMTP_T1("%06ld smtp-h%02d> smtp_SendData_SSL - timeout!!\r\n", smtp_ticks(), int(index));
                m_bConnected = 0;
                return -1;
            }
            continue;
        }
        // The error queue is emptied before returning, so that the next TLS call of this thread
        // does not see this failure.
        ERR_clear_error();
        m_bConnected = 0;
        // A closed or broken connection is reported as -2, the value smtp_send_bytes also uses for
        // a failed TCP send. Time-outs and failed waits give -1.
        if (e == SSL_ERROR_SYSCALL || e == SSL_ERROR_ZERO_RETURN || r < 0) {
            SMTP_T1("%06ld smtp-h%02d> SSL_write - error %d!\r\n", smtp_ticks(), int(index), r);
            return -2;
        }
        SMTP_T1("%06ld smtp-h%02d> smtp_SendData_SSL - SSL_PROBLEM[%d]!!\r\n", smtp_ticks(), int(index), e);
        return -1;
    }
    return 0;
}

// A negative count means that sndBuffer holds terminated text and its length is to be measured.
int smtp_SendData_SSL(u32 index, u32 timeout_s, i32 count)
{
    const u32 n = count < 0 ? u32(std::strlen(sndBuffer)) : u32(count);
    return smtp_send_bytes_SSL(index, timeout_s, sndBuffer, n);
}

int smtp_ReceiveData_SSL(u32 index, u32 timeout_s)
{
    vm_q_msg &m = vm_q.msg[index];
    const i64 deadline = mono_ms() + i64(timeout_s) * 1000;
    // Remembers where this call began, so that bytes it has already gathered are returned as a
    // success even if the connection then has no more or closes.
    const u32 start = rcvLength;
    for (;;) {
        const u32 room = SMTP_RCV_BUF - 1 - rcvLength;
        if (room == 0) {
            SMTP_T1("%06ld smtp-h%02d> smtp_ReceiveData_SSL - LACK_OF_MEMORY!!\r\n", smtp_ticks(), int(index));
            return -1;
        }
        const int r = SSL_read(m.m_ssl, rcvBuffer + rcvLength, int(room < 1024 ? room : 1024));
        if (r > 0) {
            rcvLength += u32(r);
            rcvBuffer[rcvLength] = 0;
            // Bytes already decrypted inside the library do not make the socket readable, so
            // leaving them would let a later wait sit idle with data at hand. A 3000-byte record
            // is read as 1024, 1024 and 952 before the call returns.
            if (SSL_pending(m.m_ssl) > 0)
                continue;
            return 0;
        }
        const int e = SSL_get_error(m.m_ssl, r);
        if (r < 0)
            SMTP_T1("%06ld smtp-h%02d> smtp_ReceiveData_SSL - error %d!\r\n", smtp_ticks(), int(index), r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            // Something has arrived in this call, so it goes to the caller now instead of waiting
            // for more that may not come.
            if (rcvLength > start)
                return 0;
            const int w = wait_for(m.hSocket, e, deadline);
            if (w < 0) {
                SMTP_T1("%06ld smtp-h%02d> smtp_ReceiveData_SSL - select error %d(%d)!\r\n", smtp_ticks(), int(index),
                        w, errno);
                return -1;
            }
            if (w == 0) {
                SMTP_T1("%06ld smtp-h%02d> smtp_ReceiveData_SSL - timeout!!\r\n", smtp_ticks(), int(index));
                return -1;
            }
            continue;
        }
        ERR_clear_error();
        // Covers both a proper TLS close and a bare end of the TCP stream. Bytes received before
        // it are handed over first, and a further call then reports the close.
        if (e == SSL_ERROR_ZERO_RETURN || (e == SSL_ERROR_SYSCALL && r == 0)) {
            if (rcvLength > start)
                return 0;
            SMTP_T1("%06ld smtp-h%02d> smtp_ReceiveData_SSL - ZERO length!!\r\n", smtp_ticks(), int(index));
            return -1;
        }
        SMTP_T1("%06ld smtp-h%02d> smtp_ReceiveData_SSL - SSL_PROBLEM!![%d]\r\n", smtp_ticks(), int(index), e);
        return -1;
    }
}

int CleanupOpenSSL(u32 index)
{
    vm_q_msg &m = vm_q.msg[index];
    // Makes the call harmless for a plain session and when repeated, as both pointers are cleared
    // below.
    if (!m.m_ssl && !m.m_ctx)
        return 0;
    SMTP_T1("%06ld smtp-h%02d> CleanupOpenSSL!\r\n", smtp_ticks(), int(index));
    if (m.m_ssl) {
        // QUIT has ended the session or the link is gone: no close notify
        // is written, so a broken socket is never written to again.
        SSL_set_quiet_shutdown(m.m_ssl, 1);
        SSL_shutdown(m.m_ssl);
        SSL_free(m.m_ssl);
        m.m_ssl = nullptr;
    }
    if (m.m_ctx) {
        SSL_CTX_free(m.m_ctx);
        m.m_ctx = nullptr;
    }
    // The error queue belongs to the thread and not to the connection, so leftovers would reach
    // the next mail handled by it.
    ERR_clear_error();
    return 0;
}

// Connects, completes a handshake and prints the cipher and the certificate's subject, without any
// SMTP dialogue. It works on its own context and socket and touches no mail slot.
void smtp_tls_ssl(const char *address)
{
    mt_printf("[%s]connecting server...\r\n", address ? address : "");
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(465);
    // Accepts a dotted IPv4 address; host names are not resolved. The null test comes first
    // because inet_pton needs a string.
    if (!address || inet_pton(AF_INET, address, &sa.sin_addr) != 1) {
        mt_printf("connect error\r\n");
        return;
    }
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        mt_printf("SSL_CTX_new error\r\n");
        return;
    }
    // The probe trusts and checks the server as a mail does.
    const std::string cafile = setting("SMTP_CAFILE", "");
    if (cafile.empty() || SSL_CTX_load_verify_locations(ctx, board_path(cafile).c_str(), nullptr) != 1) {
        mt_printf("no trusted authorities (SMTP_CAFILE)\r\n");
        SSL_CTX_free(ctx);
        return;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        mt_printf("socket error\r\n");
        SSL_CTX_free(ctx);
        return;
    }
    SSL *ssl = nullptr;
    // A connection that fails leaves ssl null and skips the handshake, but still reaches the
    // common release of fd and ctx at the end.
    if (sock_nonblock(fd) < 0 || sock_connect(fd, sa, HANDSHAKE_MS) != 0) {
        mt_printf("connect error\r\n");
    } else if (!(ssl = SSL_new(ctx))) {
        mt_printf("SSL_new error, , errno[%d]\r\n", errno);
    } else {
        SSL_set_fd(ssl, fd);
        const std::string host = setting("SMTP_TLS_HOST", "");
        if (!host.empty())
            SSL_set1_host(ssl, host.c_str());
        else
            X509_VERIFY_PARAM_set1_ip(SSL_get0_param(ssl),
                                      reinterpret_cast<const unsigned char *>(&sa.sin_addr.s_addr), 4);
        const i64 deadline = mono_ms() + HANDSHAKE_MS;
        int r;
        // Same scheme as OpenSSLConnect: one deadline for all rounds. Leaving by break keeps r
        // different from 1, so a time-out and a TLS error share the report below.
        while ((r = SSL_connect(ssl)) != 1) {
            const int e = SSL_get_error(ssl, r);
            if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || wait_for(fd, e, deadline) != 1)
                break;
        }
        if (r != 1) {
            ERR_print_errors_fp(stderr);
            mt_printf("SSL_connect error\r\n");
        } else {
            mt_printf("SSL connect using algorithm parameter: %s\r\n", SSL_get_cipher(ssl));
            // This call returns a reference of its own, which is why the certificate is freed
            // separately from the connection.
            X509 *cert = SSL_get1_peer_certificate(ssl);
            if (!cert) {
                mt_printf("cannot receive server cert!!\r\n");
            } else {
                char subject[256];
                X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
                mt_printf("\t subject: %s\r\n", subject);
                X509_free(cert);
            }
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    close(fd);
    SSL_CTX_free(ctx);
    ERR_clear_error();
}
