// State of the console that every subsystem reads: trace switches, login
// and shell flags.
#include "console/console.h"

#include <cstring>

relaxed<u8> tr_bt_Flag{1};
relaxed<u8> tr1_Flag{0};
relaxed<u8> tr2_Flag{0};
relaxed<u8> tr3_Flag{0};
relaxed<u8> tr4_Flag{0};
relaxed<u8> tr5_Flag{0};
relaxed<u8> g_MultiCmd{0};
u8 g_CabinetCheck = 0;
u32 msg_flag = 0;

relaxed<u32> g_InMntMode{0};
relaxed<u32> user_in_maintenance{0};
u32 g_FactoryLogin = 0;

u32 mnt_getInMaintenance() { return user_in_maintenance; }

u32 mnt_IsLogState() { return g_InMntMode; }

int mnt_setInMaintenance(const char *name, u32 on)
{
    if (!name || std::strcmp(name, "Maint_Task") != 0)
        return 0;
    user_in_maintenance = on ? 1 : 0;
    return 1;
}
