// One tick of the older build's main loop: the watchdog pulse, at most one
// call-server order, registration or the timed service, polling and the
// LEDs. A recording whose volume filled up is stopped by the record thread.
#include "control/mainloop.h"

#include <cstring>

#include "control/devices.h"
#include "control/dispatch.h"
#include "control/registration.h"
#include "control/startup.h"
#include "control/ptstack/msgq.h"

void message_service()
{
    if (g_watchdog)
        watchdog_pulse(0);

    if (ptMsgQReceive(g_main_msgq_id[APP_MAIN], g_main_msgq_recvbuf,
                      sizeof g_main_msgq_recvbuf) > 0) {
        process_kalip_msg(g_main_msgq_recvbuf);
        memset(g_main_msgq_recvbuf, 0, sizeof g_main_msgq_recvbuf);
    }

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
