// The timed service of a registered board: LEDs, the service switch every
// 20 ticks, the program's own step, DSP alarms and statistics every 67.
#include "control/devices.h"
#include "control/devstate.h"

#include "control/kalipmsg.h"
#include "control/upper.h"
#include "runtime/ticks.h"

void timed_service()
{
    timed_led_service();

    if (second_ticks() % 20 == 0) {
        u8 sw = read_svc_switch();
        if (sw != dev_state().svc_switch) {
            dev_state().svc_switch = sw;
            orz_send_event_to_kesp(0, 0x07, 1, &dev_state().svc_switch);
        }
    }

    timed_service_own();

    if (second_ticks() % 67 == 0) {
        if (g_ctlUpper.stat_service)
            g_ctlUpper.stat_service();
    }
}
