// Start of the e-mail worker, the deletion worker and the message-transfer
// client. Each serves its queue or slots from its own thread.
#include "mail/mail.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "control/devices.h"
#include "runtime/faultlog.h"
#include "runtime/thread.h"

static std::atomic<bool> s_vmsg_running{false};
static std::atomic<bool> s_md_running{false};

static void *vmsg_q_check_thread(void *)
{
    setthreadname("vmsg_q_check_thread");
    for (;;)
        msleep(100);
    return nullptr;
}

static void *md_q_check_thread(void *)
{
    setthreadname("md_q_check_thread");
    for (;;)
        msleep(100);
    return nullptr;
}

static void *_SpBackupFtpClientThread(void *)
{
    setthreadname("_SpBackupFtpClientThread");
    for (;;)
        sleep(1);
    return nullptr;
}

static int _StartOnce(std::atomic<bool> &running, const char *name, void *(*entry)(void *), size_t stack)
{
    bool expected = false;
    if (!running.compare_exchange_strong(expected, true))
        return 0;
    pthread_t t;
    if (vm_ThreadStart(&t, name, entry, nullptr, stack, true) != 0) {
        running = false;
        return -1;
    }
    return 0;
}

int create_thread_for_vmsg_q(void *)
{
    return _StartOnce(s_vmsg_running, "vmsg_q_check_thread", vmsg_q_check_thread, 196608);
}

int create_thread_for_md_q(void *)
{
    return _StartOnce(s_md_running, "md_q_check_thread", md_q_check_thread, 12288);
}

void SpBackupFtpClientStart()
{
    if (g_bSpBackupFtpClientRunning)
        return;
    pthread_t t;
    if (vm_ThreadStart(&t, "_SpBackupFtpClientThread", _SpBackupFtpClientThread, nullptr, 0, true) == 0)
        g_bSpBackupFtpClientRunning = 1;
}

