// The older program answers every recording that could not start as one
// refused for a full store: memory LED on, 167 with state 3, then 162.
#include "channel/record.h"

#include "channel/channel.h"
#include "control/devices.h"
#include "control/kalipmsg.h"

void record_start_refused(u8 ch, u8 type, u16 num, const char *)
{
    init_channel_flags(ch);
    memory_led_control(1);
    const u8 full[4] = {type, (u8)(num >> 8), (u8)num, 3};
    orz_send_event_to_kesp(ch, KLP_EVT_MEMORY_FULL, sizeof full, full);
    const u8 ev[3] = {type, (u8)(num >> 8), (u8)num};
    orz_send_event_to_kesp(ch, KLP_EVT_RECORD_ENDED, sizeof ev, ev);
}
