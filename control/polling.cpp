// Supervision of the polls both ways: the call server's polls of the board
// and the board's own event polls. A loss cleans up the channels and
// registers again, and resets the board once the losses pile up.
#include "control/registration.h"
#include "control/regstate.h"

#include "control/devices.h"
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
    if (stun_link_loss_step(path == 1 ? reg_state().kesp_polls == KESP_POLL_LOSS
                                      : reg_state().event_polls == EVENT_POLL_LOSS))
        return;
    reg_state().retries++;
    if (path == 1)
        reg_state().kesp_polls = 1;
    else
        reg_state().event_polls = 0;
    reg_state().reset_cause = 3;
    if (reg_state().retries <= MAX_LINK_LOSS) {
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
    if (reg_state().kesp_polls) {
        reg_state().kesp_polls++;
        if (reg_state().kesp_polls < KESP_POLL_LOSS)
            return;
        mt_printf("\r\n%06ld P] process_polling(g_wkesp_polling = %d)\r\n",
                  static_cast<long>(timer_ticks()), reg_state().kesp_polls);
        _LinkLost(1);
        return;
    }
    if (!reg_state().cadence_set)
        return;
    reg_state().event_polls++;
    if (reg_state().event_polls % EVENT_POLL_STEP)
        return;
    if (reg_state().event_polls < EVENT_POLL_LOSS) {
        Polling_Event();
        return;
    }
    mt_printf("\r\n%06ld P] process_polling(g_wEventPolling = %d)\r\n",
              static_cast<long>(timer_ticks()), reg_state().event_polls);
    _LinkLost(2);
}
