// Code 0x21 in the older build: the board is registered, and the count of
// the call server's polls starts again on every one.
#include "control/registration.h"
#include "control/regstate.h"

void end_of_recv_cmd()
{
    reg_state().cadence_set = 1;
    reg_state().kesp_polls = 0;
}
