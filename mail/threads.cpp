// Start of the message-transfer client, which serves its slots from its
// own thread.
#include "mail/mail.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "control/devices.h"
#include "runtime/faultlog.h"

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
    if (pthread_create(&t, nullptr, _SpBackupFtpClientThread, nullptr) == 0) {
        pthread_detach(t);
        g_bSpBackupFtpClientRunning = 1;
    }
}

