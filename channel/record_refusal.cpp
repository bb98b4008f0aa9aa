// A recording that could not start: 162, after 167 with the volumes' state
// and the memory LED when the store is full. A file of its own, so that a
// build that reports every refusal as a full store brings its own.
#include "channel/record.h"

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "runtime/print.h"
#include "runtime/trace.h"

void record_start_refused(u8 ch, u8 type, u16 num, const char *what)
{
    init_channel_flags(ch);
    u8 state = 0;
    if (memory_check(ch, &state) == 1) {
        if (trace_switch(TR_CALLS))
            mt_printf("\r\n%06ld v-mem> %s ==> memory is full!![ch:%d][%d]\r\n", (long)timer_ticks(), what, ch, state);
        memory_led_control(1);
        const u8 full[4] = {type, (u8)(num >> 8), (u8)num, state};
        orz_send_event_to_kesp(ch, KLP_EVT_MEMORY_FULL, sizeof full, full);
    }
    const u8 ev[3] = {type, (u8)(num >> 8), (u8)num};
    orz_send_event_to_kesp(ch, KLP_EVT_RECORD_ENDED, sizeof ev, ev);
}
