// The console's start-up and the state its neighbours read. The shell here
// only reads and echoes lines at the "main> " prompt; its commands come with
// the console's own work.
#include "console/console.h"

#include "runtime/comm.h"
#include "runtime/lineif.h"
#include "runtime/print.h"
#include "runtime/uart.h"

#include <cctype>
#include <cstring>
#include <pthread.h>
#include <sys/msg.h>

u8 tr_bt_Flag = 1;
u8 tr1_Flag = 0;
u8 tr2_Flag = 0;
u8 tr3_Flag = 0;
u8 tr4_Flag = 0;
u8 tr5_Flag = 0;
u8 g_MultiCmd = 0;
u8 g_CabinetCheck = 0;
u32 msg_flag = 0;

u32 g_InMntMode = 0;
u32 user_in_maintenance = 0;
u32 g_FactoryLogin = 0;

i32 msgIdPsuCtrl = -1;
long msgTypePsuCtrl = 0;
i32 msgIdPsuEvt = -1;
long msgTypePsuEvt = 0;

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

    pthread_attr_t a;
    pthread_attr_init(&a);
    pthread_attr_setstacksize(&a, 32768);
    pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
    pthread_create(&tMaint, &a, maint_entry, nullptr);
    pthread_attr_destroy(&a);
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
    WaitTaskStartEventNormal();
    WaitTaskStartEvent();
    static par_args block;
    for (;;) {
        mt_printf("%s", szMainPrompt);
        mnt_ReadLine(&block);
    }
}

u32 mnt_getInMaintenance() { return user_in_maintenance; }

u32 mnt_IsLogState() { return g_InMntMode; }

int mnt_setInMaintenance(const char *name, u32 on)
{
    if (!name || std::strcmp(name, "Maint_Task") != 0)
        return 0;
    user_in_maintenance = on ? 1 : 0;
    return 1;
}

void uart_IPCFG_Initialize() {}

// Maps nothing here: the console's memory commands come with its own work.
int BULS_Initialize() { return 0; }

int mnt_SendPsuCtrl(const u8 *bytes, u32 length)
{
    struct {
        long type;
        u8 body[24];
    } m;
    u32 n = length < sizeof m.body ? length : sizeof m.body;
    m.type = msgTypePsuCtrl;
    if (bytes && n)
        std::memcpy(m.body, bytes, n);
    if (msgIdPsuCtrl >= 0 && n)
        msgsnd(msgIdPsuCtrl, &m, n, IPC_NOWAIT);
    return static_cast<int>(length);
}

u32 char2num(const char *text)
{
    if (!text)
        return 0;
    u8 length = static_cast<u8>(std::strlen(text));
    u32 value = 0;
    for (u8 i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) {
            mt_printf(" invalid message number\r\n\r\n");
            return 0;
        }
        value = value * 10u + (c - '0');
    }
    return value;
}
