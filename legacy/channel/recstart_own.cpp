// The older build's full-volume stop counts the channel's own volume as
// full and always tells the volume state; its record thread stops such
// recordings itself.
#include "channel/recstart_impl.h"

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "channel/modes.h"
#include "channel/record.h"

namespace {

bool stop_wanted()
{
    for (const orz_chan_rec &c : orz_chan)
        if (__atomic_load_n(&c.record_flag, __ATOMIC_ACQUIRE) == 1 &&
            __atomic_load_n(&c.record_stop_pending, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

} // namespace

u8 record_full_before_stop(u8 ch)
{
    // The channel's own volume counts as full.
    const u8 state = orz_chan[ch].volume == 0 ? (u8)(1 | (drv_memory_check(1) ? 2 : 0))
                                              : (u8)(2 | (drv_memory_check(0) ? 1 : 0));
    if (state == 3) memory_led_control(1);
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
            if (orz_chan[ch].record_flag == 1 && orz_chan[ch].record_stop_pending) rx_stop_record(ch);
        }
    }
}

int RecordThreadStart()
{
    // Cleared before the thread runs, so that no stop asked for after the
    // start is lost to a late first pass.
    for (orz_chan_rec &c : orz_chan) c.record_stop_pending = 0;
    return record_thread_launch();
}
