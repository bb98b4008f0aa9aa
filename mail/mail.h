// Voice-message e-mail, the deletion queue and the message-transfer client:
// their start-up and the state that board control reads.
#pragma once
#include "board/types.h"

// One message-transfer slot.
struct SpBackupFtpCliSock {
    i32 ctrl_sock;     // -1 closed
    i32 data_sock;     // -1 closed
    u32 ctrl_state;    // 0 idle
    u32 count;
};
constexpr int SPBACKUP_SLOTS = 4;

extern SpBackupFtpCliSock gsFTPCliSock[SPBACKUP_SLOTS];
extern char g_sndemail[40];
extern char g_domain_name[32];
extern u8 m_bConnected;
extern u8 g_bSpBackupFtpClientRunning;

int create_thread_for_vmsg_q(void *argument);
int create_thread_for_md_q(void *argument);
void SpBackupFtpClientStart();
void Initialize_SpBackup_FtpCli();
int vm_q_is_running();
void create_tls_dev_node();
