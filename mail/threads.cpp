// Start of the message-transfer client, which serves its slots from its
// own thread.
#include "mail/mail.h"

#include <pthread.h>
#include <unistd.h>

#include "control/devices.h"
#include "runtime/faultlog.h"
#include "runtime/thread.h"

static void *_SpBackupFtpClientThread(void *)
{
    setthreadname("_SpBackupFtpClientThread");
    for (;;)
        sleep(1);
    return nullptr;
}

void SpBackupFtpClientStart()
{
    if (g_bSpBackupFtpClientRunning)
        return;
    pthread_t t;
    if (vm_ThreadStart(&t, "_SpBackupFtpClientThread", _SpBackupFtpClientThread, nullptr, 0, true) == 0)
        g_bSpBackupFtpClientRunning = 1;
}
