// One tick of the older build's main loop: the watchdog pulse, at most one
// call-server order, registration or the timed service, polling and the
// LEDs. A recording whose volume filled up is stopped by the record thread.
#include "control/mainloop.h"

#include "control/devices.h"
#include "control/registration.h"
#include "control/startup.h"

void message_service()
{
    if (g_watchdog)
        watchdog_pulse(0);

    main_tick_message();

    time_cnt_interval++;

    // During a download only the call server's polls are served.
    if (!g_bDownloading) {
        if (g_bset_callid && g_bset_cadence)
            timed_service();
        else if (g_LinkStatus)
            process_registration();
        process_polling();
    }

    s1_led_control();
}
