// The main build's full-volume stop looks at the volumes after the file is
// closed and tells only of a full one; its record thread idles while the
// switch is set (the main loop stops such recordings).
#include "channel/recstart_impl.h"

#include <cstdio>

#include "channel/admin/storage.h"
#include "channel/chanrec.h"
#include "channel/record.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "runtime/print.h"
#include "runtime/trace.h"

u8 record_full_before_stop(u8) { return 0; }

void record_full_after_stop(u8 ch, u8 type, u16 num, u8 state)
{
    memory_check(ch, &state);
    if (!state) return;
    if (trace_switch(TR_CALLS))
        mt_printf("\r\n%06ld v-mem> rx_stop_record ==> memory is full!![ch:%d][%d]\r\n", (long)timer_ticks(), ch,
                  state);
    record_full_led(state);
    record_event_full(ch, type, num, state);
}

// It sleeps until the switch is cleared through RecordThreadStop instead
// of looking every 10 ms.
void record_thread_body()
{
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) chan_rec(k).record_stop_pending = 0;
    record_thread_sleep(nullptr);
}
