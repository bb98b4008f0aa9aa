// What the two builds' SMTP sessions share with the common client.
#pragma once
#include "board/types.h"
#include "mail/smtp.h"

struct vm_q_msg;

// The time a connection to the mail server may take.
extern const i64 smtp_connect_ms;

const smtp_command &smtp_row(u32 id);
i64 smtp_seconds_ms(u32 s);
// One step: the text of sndBuffer out with the row's send time-out, then
// its reply checked against the row.
int smtp_exchange(u32 index, u32 id);
// The mail after the greeting, EHLO and authentication: envelope, header,
// text part, attachment and the end of the data, up to the server's
// acceptance. 0, or the first failing step's result.
int smtp_send_mail(u32 index);
// A domain that may stand in EHLO: dot-atom of letters, digits and hyphens,
// or an IPv4 literal in brackets.
bool smtp_domain_ok(const char *s, const char *end);
// Each build's own: the sender and EHLO domain of a mail.
const char *smtp_sender(const vm_q_msg &m);
const char *smtp_domain(const vm_q_msg &m);

// The plain TCP transfers (shared): count bytes at data out within
// timeout_s, or one chunk in after what rcvBuffer holds. On a failure
// *result is poll()'s, send()'s or recv()'s result and errno is as they
// left it; a failed send marks the connection lost (m_bConnected).
enum SmtpTcpEnd { SMTP_TCP_DONE, SMTP_TCP_FULL, SMTP_TCP_WAIT_ERROR, SMTP_TCP_TIMEOUT, SMTP_TCP_ERROR, SMTP_TCP_CLOSED };
SmtpTcpEnd smtp_tcp_send(u32 index, u32 timeout_s, const char *data, u32 count, int *result);
SmtpTcpEnd smtp_tcp_receive(u32 index, u32 timeout_s, int *result);
// AUTH LOGIN, or else AUTH PLAIN, as the server's EHLO reply offers them
// (shared): 0 when it offers neither, else the first failing exchange's
// result or the last one's.
int smtp_auth_exchange(u32 index);
// Each build's own: an AUTH line into sndBuffer: lead, the base64 form of
// n bytes at in, CR LF.
void smtp_auth_line(const char *lead, const u8 *in, u32 n);
// The connection's socket and attachment files let go (shared), after the
// TLS state (smtp_release_tls) where the build has TLS.
void smtp_release_session(u32 index);
// The TLS build's steps (process_smtp is shared): TLS state let go, TLS
// before the greeting and after EHLO. Each step gives 0 or its failure's
// result.
void smtp_release_tls(u32 index);
int smtp_tls_begin(u32 index);
int smtp_tls_after_hello(u32 index);
