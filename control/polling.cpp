// Supervision of the polls both ways: the call server's polls of the board
// and the board's own event polls. What a loss does, and when each is one,
// is each program's own (control/polling_impl.h).
#include "control/registration.h"
#include "control/regstate.h"
#include "control/polling_impl.h"

#include "control/devices.h"
#include "runtime/config.h"

constexpr u16 EVENT_POLL_STEP = 2000;

void poll_loss_reset(int path)
{
    ConfigSetParam("RESETCAUSE", "33");
    ConfigCommit();
    msleep(path == 1 ? 300 : 800);
    reset_gw(path == 1 ? "process_polling(1)" : "process_polling(2)");
}

void process_polling()
{
    if (reg_state().kesp_polls) {
        reg_state().kesp_polls++;
        if (reg_state().kesp_polls >= KESP_POLL_LOSS)
            poll_link_lost(1);
        return;
    }
    if (!event_polls_on())
        return;
    reg_state().event_polls++;
    if (reg_state().event_polls % EVENT_POLL_STEP)
        return;
    if (reg_state().event_polls < EVENT_POLL_LOSS) {
        Polling_Event();
        return;
    }
    poll_link_lost(2);
}
