// Code 0x21, the end of the call server's orders after registration: the
// board is registered, and the count of the call server's polls starts
// again (in the main build only on the way in).
#include "control/registration.h"
#include "control/regstate.h"

#include "vmb_profile.h"

void end_of_recv_cmd()
{
    if (VMB_PROFILE_CADENCE_RESTARTS_POLLS || reg_state().cadence_set != 1)
        reg_state().kesp_polls = 0;
    reg_state().cadence_set = 1;
}
