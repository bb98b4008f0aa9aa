// Supervision of the polls both ways: the call server's polls of the board
// and the board's own event polls. What a loss does, and when each is one,
// is each program's own (control/polling_impl.h).
#include "control/registration.h"
#include "control/polling_impl.h"

#include "control/devices.h"
#include "control/idleticks.h"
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

u32 process_polling_due()
{
    if (g_wkesp_polling)
        return g_wkesp_polling + 1u >= KESP_POLL_LOSS ? 1 : KESP_POLL_LOSS - g_wkesp_polling;
    if (!event_polls_on())
        return TICKS_NONE;
    const u32 due = EVENT_POLL_STEP - g_wEventPolling % EVENT_POLL_STEP;
    // The count is 16 bits: its wrap breaks the rhythm.
    return ticks_min(due, 0x10000u - g_wEventPolling);
}

void process_polling_skip(u32 n)
{
    if (g_wkesp_polling)
        g_wkesp_polling = static_cast<u16>(g_wkesp_polling + n);
    else if (event_polls_on())
        g_wEventPolling = static_cast<u16>(g_wEventPolling + n);
}
