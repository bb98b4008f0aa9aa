// The older build's status reply ends with the service switch.
#include "control/boardorders.h"

u32 vstatus_tail(u8 *)
{
    return 0;
}
