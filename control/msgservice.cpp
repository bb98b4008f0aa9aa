// One tick of the main loop's own work: the watchdog pulse, at most one
// call-server order, registration or the timed service, polling, the LEDs
// and, one channel a tick, a recording whose volume filled up.
#include "control/mainloop.h"
#include "control/mainstate.h"

#include "board/hotpath.h"
#include "control/devices.h"
#include "control/idleticks.h"
#include "control/registration.h"
#include "control/startup.h"
#include "control/upper.h"

VMB_TICK_PATH void message_service()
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

// The clean-up visits channel c in the tick that starts with clear_rx_ch
// at c; it runs through 0..8, 8 visiting none.
VMB_TICK_PATH static u32 record_cleanup_due()
{
    if (!g_ctlUpper.record_volume_check)
        return TICKS_NONE;
    if (!g_ctlUpper.record_volume_pending || main_state().clear_rx_ch > 8)
        return 1;
    const u8 pending = g_ctlUpper.record_volume_pending();
    u32 due = TICKS_NONE;
    for (u32 ch = 0; ch < CTL_CHANNELS; ch++)
        if (pending & (1u << ch))
            due = ticks_min(due, (ch + 9 - main_state().clear_rx_ch) % 9 + 1);
    return due;
}

VMB_TICK_PATH u32 message_service_due()
{
    // The pulse looks at the counter before the tick raises it.
    u32 due = watchdog_switch() ? ticks_to_residue(second_ticks(), 5, 1) : TICKS_NONE;
    if (!g_bDownloading) {
        if (registered())
            due = ticks_min(due, timed_service_due());
        else if (link_status())
            due = ticks_min(due, process_registration_due());
        due = ticks_min(due, process_polling_due());
    }
    due = ticks_min(due, s1_led_control_due());
    return ticks_min(due, record_cleanup_due());
}

VMB_TICK_PATH void message_service_skip(u32 n)
{
    if (!g_bDownloading) {
        if (registered())
            timed_service_skip(n);
        else if (link_status())
            process_registration_skip(n);
        process_polling_skip(n);
    }
    s1_led_control_skip(n);
    if (n == 0)
        return;
    // A value past the cycle starts it again at 0 in the first tick.
    u32 c = main_state().clear_rx_ch;
    if (c > 8) {
        c = 0;
        n--;
    }
    main_state().clear_rx_ch = (c + n) % 9;
}
