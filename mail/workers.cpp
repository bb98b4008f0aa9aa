// State of the e-mail queue and of the message-transfer slots.
#include "mail/mail.h"

#include <unistd.h>

#include <atomic>
#include <cstring>


SpBackupFtpCliSock gsFTPCliSock[SPBACKUP_SLOTS] = {
    {-1, -1, 0, 0}, {-1, -1, 0, 0}, {-1, -1, 0, 0}, {-1, -1, 0, 0}};
char g_sndemail[40];
char g_domain_name[32];
u8 m_bConnected;
u8 g_bSpBackupFtpClientRunning;

void Initialize_SpBackup_FtpCli()
{
    for (SpBackupFtpCliSock &s : gsFTPCliSock) {
        if (s.ctrl_sock >= 0)
            close(s.ctrl_sock);
        if (s.data_sock >= 0)
            close(s.data_sock);
        s = {-1, -1, 0, 0};
    }
}
