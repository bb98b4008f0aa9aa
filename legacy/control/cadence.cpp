// Code 0x21 in the older build: the board is registered, and the count of
// the call server's polls starts again on every one.
#include "control/registration.h"

void end_of_recv_cmd()
{
    g_bset_cadence = 1;
    g_wkesp_polling = 0;
}
