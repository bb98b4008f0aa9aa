// The timed service of a registered board: LEDs, the service switch every
// 20 ticks, the program's own step, DSP alarms and statistics every 67.
//
// The switch is read in the tick that also toggles the watchdog line (the
// toggle looks at the counter before the tick raises it, the switch after):
// one wake-up every 200 ms fewer for an idle board, and the switch is still
// read every 20 ticks.
#include "control/devices.h"
#include "control/devstate.h"

#include "board/hotpath.h"
#include "control/idleticks.h"
#include "control/kalipmsg.h"
#include "control/upper.h"
#include "runtime/ticks.h"

// With no alarm stored and no request running the statistics tick has
// nothing to send or count down.
VMB_TICK_PATH static bool stat_service_due_now()
{
    return g_ctlUpper.stat_service && (!g_ctlUpper.stat_service_pending || g_ctlUpper.stat_service_pending());
}

static constexpr u32 kSvcSwitchResidue = 1;

VMB_TICK_PATH void timed_service()
{
    timed_led_service();

    if (second_ticks() % 20 == kSvcSwitchResidue) {
        u8 sw = read_svc_switch();
        if (sw != dev_state().svc_switch) {
            dev_state().svc_switch = sw;
            orz_send_event_to_kesp(0, KLP_EVT_SVC_SWITCH, 1, &dev_state().svc_switch);
        }
    }

    timed_service_own();

    if (second_ticks() % 67 == 0 && stat_service_due_now())
        g_ctlUpper.stat_service();
}

// The service switch and the statistics run on the second tick counter,
// which the main loop counts for skipped ticks itself.
VMB_TICK_PATH u32 timed_service_due()
{
    u32 due = timed_led_service_due();
    due = ticks_min(due, ticks_to_residue(second_ticks(), 20, kSvcSwitchResidue));
    due = ticks_min(due, timed_service_own_due());
    if (stat_service_due_now())
        due = ticks_min(due, ticks_to_residue(second_ticks(), 67, 0));
    return due;
}

VMB_TICK_PATH void timed_service_skip(u32 n) { timed_led_service_skip(n); }
