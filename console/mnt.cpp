// The console's start and its shell thread. The shell here only reads and
// echoes lines at the "main> " prompt; its commands come with the console's
// own work.
#include "console/console.h"

#include "runtime/comm.h"
#include "runtime/lineif.h"
#include "runtime/print.h"
#include "runtime/threadname.h"
#include "runtime/lmon.h"
#include "runtime/thread.h"
#include "runtime/uart.h"

#include <cctype>
#include <cstring>
#include <pthread.h>
#include <sys/msg.h>

static pthread_t tMaint;
static const char szMainPrompt[] = "\n\rmain> ";

static void *maint_entry(void *)
{
    Maint_Task();
    return nullptr;
}

int MNT_Initialize(u32)
{
    msgIdPsuCtrl = li_CreateQueue(256);
    msgTypePsuCtrl = static_cast<long>(seed_genMsgType());
    msgIdPsuEvt = li_CreateQueue(2000);
    msgTypePsuEvt = static_cast<long>(seed_genMsgType());

    g_FactoryLogin = 0;
    g_InMntMode = 0;

    if (vm_ThreadStart(&tMaint, "Maint_Task", maint_entry, nullptr, 32768, true) != 0)
        return -1;
    return 0;
}

// Reads one line from input driver 0 with echo on driver 0.
static void mnt_ReadLine(par_args *block)
{
    u32 n = 0;
    for (;;) {
        u8 c;
        int r = mt_getchar(&c);
        if (r == -2) {
            vm_DataSleep(100);   // input driver closed
            continue;
        }
        if (r != 0) {
            vm_DataSleep(n ? 1 : 5);
            continue;
        }
        if (c == '\r' || c == '\n') {
            mt_putstring("\n\r", 2);
            break;
        }
        if (c == 8) {
            if (n) {
                n--;
                mt_putstring("\b \b", 3);
            }
            continue;
        }
        mt_putchar(c);
        block->line[n++] = static_cast<char>(c);
        if (n == PAR_MAX_LINE)
            break;
    }
    block->line[n] = '\0';
    par_parse(block);
}

void Maint_Task()
{
    setthreadname("Maint_Task");
    WaitTaskStartEventNormal();
    WaitTaskStartEvent();
    static par_args block;
    for (;;) {
        mt_printf("%s", szMainPrompt);
        mnt_ReadLine(&block);
    }
}
