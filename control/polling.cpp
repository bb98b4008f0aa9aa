// Supervision of the polls both ways: the call server's polls of the board
// and the board's own event polls. A loss cleans up the channels and
// registers again, and resets the board once the losses pile up.
#include "control/registration.h"

#include "control/devices.h"
#include "control/idleticks.h"
#include "control/mainloop.h"
#include "control/natsteps.h"
#include "control/upper.h"
#include "runtime/config.h"
#include "runtime/print.h"

constexpr u16 KESP_POLL_LOSS = 14000;
constexpr u16 EVENT_POLL_STEP = 2000;
constexpr u16 EVENT_POLL_LOSS = 8000;
constexpr i32 MAX_LINK_LOSS = 10;

// The link is lost: clean up every channel and register again, or reset
// the board once the losses pile up.
static void _LinkLost(int path)
{
    for (u8 ch = 0; ch < CTL_CHANNELS; ch++) {
        if (g_ctlUpper.channel_stop)
            g_ctlUpper.channel_stop(ch);
        if (g_ctlUpper.channel_leds_off)
            g_ctlUpper.channel_leds_off(ch);
    }
    if (stun_link_loss_step(path == 1 ? g_wkesp_polling == KESP_POLL_LOSS
                                      : g_wEventPolling == EVENT_POLL_LOSS))
        return;
    retry_cnt++;
    if (path == 1)
        g_wkesp_polling = 1;
    else
        g_wEventPolling = 0;
    g_reset_cause = 3;
    if (retry_cnt <= MAX_LINK_LOSS) {
        send_kalip_regmsg(1, 3);
        return;
    }
    mt_printf("\r\n%06ld P] process_polling(%d)\r\n", static_cast<long>(timer_ticks()), path);
    ConfigSetParam("RESETCAUSE", "33");
    ConfigCommit();
    msleep(path == 1 ? 300 : 800);
    reset_gw(path == 1 ? "process_polling(1)" : "process_polling(2)");
}

void process_polling()
{
    if (g_wkesp_polling) {
        g_wkesp_polling++;
        if (g_wkesp_polling < KESP_POLL_LOSS)
            return;
        mt_printf("\r\n%06ld P] process_polling(g_wkesp_polling = %d)\r\n",
                  static_cast<long>(timer_ticks()), g_wkesp_polling);
        _LinkLost(1);
        return;
    }
    if (!g_bset_cadence)
        return;
    g_wEventPolling++;
    if (g_wEventPolling % EVENT_POLL_STEP)
        return;
    if (g_wEventPolling < EVENT_POLL_LOSS) {
        Polling_Event();
        return;
    }
    mt_printf("\r\n%06ld P] process_polling(g_wEventPolling = %d)\r\n",
              static_cast<long>(timer_ticks()), g_wEventPolling);
    _LinkLost(2);
}

u32 process_polling_due()
{
    if (g_wkesp_polling)
        return g_wkesp_polling + 1u >= KESP_POLL_LOSS ? 1 : KESP_POLL_LOSS - g_wkesp_polling;
    if (!g_bset_cadence)
        return TICKS_NONE;
    const u32 due = EVENT_POLL_STEP - g_wEventPolling % EVENT_POLL_STEP;
    // The count is 16 bits: its wrap breaks the rhythm.
    return ticks_min(due, 0x10000u - g_wEventPolling);
}

void process_polling_skip(u32 n)
{
    if (g_wkesp_polling)
        g_wkesp_polling = static_cast<u16>(g_wkesp_polling + n);
    else if (g_bset_cadence)
        g_wEventPolling = static_cast<u16>(g_wEventPolling + n);
}
