// PSU monitor: its control queue.
#include "console/cmds.h"

#include <cstring>
#include <sys/msg.h>

i32 msgIdPsuCtrl = -1;
long msgTypePsuCtrl = 0;
i32 msgIdPsuEvt = -1;
long msgTypePsuEvt = 0;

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

// The monitor's thread and commands; the monitor itself is not built yet,
// its thread ends at once.
void PsuMon_Task() {}
void enable_main_cabinet(par_args *) {}
void disable_main_cabinet(par_args *) {}
