// The status reply's last element: IE 127 with the board's sub-elements.
#include "control/boardorders.h"

#include "control/ptstack/kalipcodes.h"

u32 vstatus_tail(u8 *out)
{
    out[0] = KLP_IE_SUB_LIST;
    out[1] = 3;
    out[2] = 0x03;
    out[3] = 0x01;
    out[4] = 0x01;
    return 5;
}
