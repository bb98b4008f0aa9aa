// Supervision of the polls both ways: the call server's polls of the board
// and the board's own event polls. What a loss does, and when each is one,
// is each program's own (control/polling_impl.h).
#include "control/registration.h"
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
    if (g_wkesp_polling) {
        g_wkesp_polling++;
        if (g_wkesp_polling >= KESP_POLL_LOSS)
            poll_link_lost(1);
        return;
    }
    if (!event_polls_on())
        return;
    g_wEventPolling++;
    if (g_wEventPolling % EVENT_POLL_STEP)
        return;
    if (g_wEventPolling < EVENT_POLL_LOSS) {
        Polling_Event();
        return;
    }
    poll_link_lost(2);
}
