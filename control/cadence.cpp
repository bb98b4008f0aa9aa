// Code 0x21, the end of the call server's orders after registration: the
// board is registered, and its poll count starts on the way in.
#include "control/registration.h"
#include "control/regstate.h"

void end_of_recv_cmd()
{
    if (reg_state().cadence_set != 1)
        reg_state().kesp_polls = 0;
    reg_state().cadence_set = 1;
}
