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
// The trace of a mail whose attachment file is not there (each build's own).
void smtp_trace_no_file(u32 index);
// A domain that may stand in EHLO: dot-atom of letters, digits and hyphens,
// or an IPv4 literal in brackets.
bool smtp_domain_ok(const char *s, const char *end);
// Each build's own: the sender and EHLO domain of a mail, and the end of
// its session after process_smtp's result r.
const char *smtp_sender(const vm_q_msg &m);
const char *smtp_domain(const vm_q_msg &m);
void smtp_session_end(u32 index, int r);
