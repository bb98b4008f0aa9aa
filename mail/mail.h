// Voice-message e-mail, the deletion queue and the message-transfer client:
// their start-up and the state that board control reads.
#pragma once
#include "board/types.h"

#include <atomic>

#include "channel/spbackup.h"

// The sender address and its domain: mail_set_sender and
// mail_set_default_sender write them on the main thread (the call server's
// order, start-up); the mail worker reads them for a mail's header.
extern char g_sndemail[40];
extern char g_domain_name[32];
// EHLO done, QUIT owed: the mail worker's thread alone (smtp.h).
extern u8 m_bConnected;

// The transfer client thread counts as not started (at start-up).
void SpBackupFtpClientForget();
int create_thread_for_vmsg_q(void *argument);
int create_thread_for_md_q(void *argument);
void SpBackupFtpClientStart();
void Initialize_SpBackup_FtpCli();
int vm_q_is_running();
void create_tls_dev_node();

// The built-in default sender, restored when the call server gives none.
extern const char MAIL_DEFAULT_SENDER[];
extern const char MAIL_DEFAULT_DOMAIN[];
void mail_set_default_sender();
// Takes a sender address from an element value (NUL-terminated or not):
// 1 when it held an address with an at sign, else 0 and the default is set.
int mail_set_sender(const u8 *value, u32 length);

// Handlers of the call server's mail orders; order points at the code byte.
void rumo_ums_send_msg(u8 slot, u8 *order);
void rumo_ums_change_sender_addr(u8 slot, u8 *order);
