// State of the e-mail queue and of the message-transfer slots.
#include "mail/mail.h"

#include <unistd.h>

#include <atomic>
#include <cstring>


char g_sndemail[40];
char g_domain_name[32];
u8 m_bConnected;

