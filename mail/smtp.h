// SMTP client: one queued mail (an index of vm_q) over plain TCP, TLS from
// the first byte or STARTTLS, with AUTH LOGIN or PLAIN, driven by a table of
// steps with their time-outs and expected reply codes. Runs on the e-mail
// worker only, one mail at a time, so the buffers below are shared.
#pragma once
#include "board/types.h"

// One row of the dialogue table; times in seconds.
struct smtp_command {
    u32 id;
    u32 send_timeout;
    u32 recv_timeout;
    u32 expected;
    u32 error_code;
};
enum {
    SMTP_GREETING = 0,
    SMTP_EHLO = 1,
    SMTP_AUTH_PLAIN = 2,
    SMTP_AUTH_LOGIN = 3,
    SMTP_AUTH_USER = 7,
    SMTP_AUTH_PASS = 8,
    SMTP_MAIL_FROM = 9,
    SMTP_RCPT_TO = 10,
    SMTP_DATA = 11,
    SMTP_BODY = 12,
    SMTP_DATA_END = 13,
    SMTP_QUIT = 14,
    SMTP_STARTTLS = 15,
    SMTP_COMMANDS = 16
};
// Mutable so that a test can shorten a step's time-outs; the mail
// worker's thread reads it.
extern smtp_command command_list[SMTP_COMMANDS];
const smtp_command *FindCommandEntry(u32 id);

constexpr u32 SMTP_SND_BUF = 31920;
constexpr u32 SMTP_RCV_BUF = 10240;
extern char sndBuffer[SMTP_SND_BUF];
// The reply being read: every chunk of it, NUL-terminated.
extern char rcvBuffer[SMTP_RCV_BUF];
extern u32 rcvLength;

extern u8 m_bConnected;   // EHLO done, QUIT owed
// (The dialogue's buffers and m_bConnected: the mail worker's thread alone.)

// One whole mail: 0 or more sent, -2 the connection broke during a send,
// other negative values failure.
int email_send(u32 index);
int server_connection(u32 index);
int process_smtp(u32 index);
int SayHello(u32 index);
int SayQuit(u32 index);
int server_disconnection(u32 index);
int clean_broken_pipe(u32 index);
// Sends the text of sndBuffer (up to its NUL): 0, -1 select error or
// time-out, -2 the send failed.
int smtp_SendData(u32 index, u32 timeout_s);
// The same for count bytes of sndBuffer.
int smtp_SendFileDataBlock(u32 index, u32 timeout_s, i32 count);
// The same for count bytes at data (a piece of the attachment).
int smtp_send_bytes(u32 index, u32 timeout_s, const char *data, u32 count);
// Receives one chunk after what rcvBuffer holds: 0 or -1.
int ReceiveData(u32 index, u32 timeout_s);
// Reads one whole reply (lines joined across chunks): 0 when its code is
// the expected one, else -1.
int smtp_Response(u32 index, u32 timeout_s, u32 expected);
// Code of the reply's final line in text[0..n), or -1 while it has none.
int smtp_reply_code(const char *text, u32 n);
int IsKeywordSupported(const char *text, const char *keyword);
int tovra_strnicmp(const char *a, const char *b, u32 n);
int tovra_toupper(int c);
// 1 when text is a plain addr-spec (local@domain) that can stand in an SMTP
// command and a header, else 0.
int smtp_addr_ok(const char *text);
u8 GetSecurityType(u32 index);
void SetSecurityType(u32 index, u8 value);
void smtp_tls_configure(u32 value);
u32 get_smtp_tls_status();

// TLS (absent from the older build, whose variants fail a TLS mail).
int InitOpenSSL(u32 index);
int OpenSSLConnect(u32 index);
int smtp_StartTls(u32 index);
int smtp_SendData_SSL(u32 index, u32 timeout_s, i32 count);
int smtp_send_bytes_SSL(u32 index, u32 timeout_s, const char *data, u32 count);
int smtp_ReceiveData_SSL(u32 index, u32 timeout_s);
int CleanupOpenSSL(u32 index);
void smtp_tls_ssl(const char *address);

// Console mail test: queues copies of one test mail to the servers of the
// MAILTEST_* settings.
void orz_smtp_test(u16 msg_no, u8 security, u8 attach, u32 iterations, const char *auth);
