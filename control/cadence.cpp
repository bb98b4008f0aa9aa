// Code 0x21, the end of the call server's orders after registration: the
// board is registered, and its poll count starts on the way in.
#include "control/registration.h"

void end_of_recv_cmd()
{
    if (g_bset_cadence != 1)
        g_wkesp_polling = 0;
    g_bset_cadence = 1;
}
