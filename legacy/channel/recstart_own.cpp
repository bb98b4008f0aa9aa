// The older build's full-volume stop counts the channel's own volume as
// full and always tells the volume state; its record thread stops such
// recordings itself.
#include "channel/recstart_impl.h"

#include "channel/admin/storage.h"
#include "channel/chanrec.h"
#include "channel/modes.h"
#include "channel/record.h"

namespace {

bool stop_wanted()
{
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++)
        if (__atomic_load_n(&chan_rec(k).record_flag, __ATOMIC_ACQUIRE) == 1 &&
            __atomic_load_n(&chan_rec(k).record_stop_pending, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

} // namespace

u8 record_full_before_stop(u8 ch)
{
    // The channel's own volume counts as full.
    const u8 state = chan_rec(ch).volume == 0 ? (u8)(1 | (drv_memory_check(1) ? 2 : 0))
                                              : (u8)(2 | (drv_memory_check(0) ? 1 : 0));
    record_full_led(state);
    return state;
}

void record_full_after_stop(u8 ch, u8 type, u16 num, u8 state) { record_event_full(ch, type, num, state); }

void record_thread_body()
{
    while (gbRecordMsg) {
        // Sleeps until the record path asks for a stop: no idle wake-ups.
        record_thread_sleep(stop_wanted);
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
            std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
            // A stop or disconnect order may have ended it meanwhile.
            if (chan_rec(ch).record_flag == 1 && chan_rec(ch).record_stop_pending) rx_stop_record(ch);
        }
    }
}
