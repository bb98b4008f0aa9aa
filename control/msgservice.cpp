// One tick of the main loop's own work: the watchdog pulse, at most one
// call-server order, registration or the timed service, polling, the LEDs
// and, one channel a tick, a recording whose volume filled up.
#include "control/mainloop.h"
#include "control/mainstate.h"

#include "control/devices.h"
#include "control/registration.h"
#include "control/startup.h"
#include "control/upper.h"

void message_service()
{
    if (watchdog_switch())
        watchdog_pulse(0);

    main_tick_message();

    set_second_ticks(second_ticks() + 1);

    // During a download only the call server's polls are served.
    if (!g_bDownloading) {
        if (registered())
            timed_service();
        else if (link_status())
            process_registration();
        process_polling();
    }

    s1_led_control();

    // A recording whose volume filled up is stopped here, one channel a tick.
    if (main_state().clear_rx_ch > 7) {
        main_state().clear_rx_ch = 0;
        return;
    }
    if (g_ctlUpper.record_volume_check)
        g_ctlUpper.record_volume_check(static_cast<u8>(main_state().clear_rx_ch));
    main_state().clear_rx_ch++;
}
