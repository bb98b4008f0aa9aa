// State of the console that its neighbours read: login and shell flags.
#include "console/console.h"

#include <cstring>

static relaxed<u32> g_InMntMode{0};   // 1 while a login attempt runs
static relaxed<u32> user_in_maintenance{0};   // 1 while the shell runs
static u32 g_FactoryLogin = 0;   // factory login flag of the shell

void mnt_clear_factory_login() { g_FactoryLogin = 0; }

u32 mnt_getInMaintenance() { return user_in_maintenance; }

u32 mnt_IsLogState() { return g_InMntMode; }

void mnt_SetLogState(u32 on) { g_InMntMode = on; }

int mnt_setInMaintenance(const char *name, u32 on)
{
    if (!name || std::strcmp(name, "Maint_Task") != 0)
        return 0;
    user_in_maintenance = on ? 1 : 0;
    return 1;
}
