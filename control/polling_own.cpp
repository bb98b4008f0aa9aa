// The main build's poll losses: a lost link cleans up the channels and
// registers again, and resets the board once the losses pile up.
#include "control/polling_impl.h"

#include "control/devices.h"
#include "control/mainloop.h"
#include "control/natsteps.h"
#include "control/ptstack/kalipcodes.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/upper.h"
#include "runtime/print.h"

constexpr i32 MAX_LINK_LOSS = 10;

bool poll_link_lost(int path)
{
    if (path == 1)
        mt_printf("\r\n%06ld P] process_polling(g_wkesp_polling = %d)\r\n",
                  static_cast<long>(timer_ticks()), reg_state().kesp_polls);
    else
        mt_printf("\r\n%06ld P] process_polling(g_wEventPolling = %d)\r\n",
                  static_cast<long>(timer_ticks()), reg_state().event_polls);
    // Comes before the wait below, so it is repeated on each pass while a discovery runs.
    for (u8 ch = 0; ch < CTL_CHANNELS; ch++) {
        if (g_ctlUpper.channel_stop)
            g_ctlUpper.channel_stop(ch);
        if (g_ctlUpper.channel_leds_off)
            g_ctlUpper.channel_leds_off(ch);
    }
    // Equality holds only on the pass that reaches the limit, so one loss starts one run.
    // Returning here leaves the count past the limit, which brings process_polling back: next tick
    // on path 1, 2,000 ticks later on path 2.
    if (stun_link_loss_step(path == 1 ? reg_state().kesp_polls == KESP_POLL_LOSS
                                      : reg_state().event_polls == EVENT_POLL_LOSS))
        return false;
    reg_state().retries++;
    // Back to 1, as process_polling takes 0 for no supervision of the server's polls.
    if (path == 1)
        reg_state().kesp_polls = 1;
    else
        reg_state().event_polls = 0;
    reg_state().reset_cause = KLP_CAUSE_LINK_LOSS;
    // Retries 1 to 10 register again; an 11th returns true and the caller resets the board.
    if (reg_state().retries <= MAX_LINK_LOSS) {
        send_kalip_regmsg(1, KLP_CAUSE_LINK_LOSS);
        return false;
    }
    mt_printf("\r\n%06ld P] process_polling(%d)\r\n", static_cast<long>(timer_ticks()), path);
    return true;
}
