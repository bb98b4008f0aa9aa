// The stop of a recording whose volume filled up, and the record thread,
// which stops such recordings itself.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "channel/admin/storage.h"
#include "channel/chanrec.h"
#include "channel/modes.h"
#include "channel/record.h"
#include "runtime/print.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/vmfile.h"

namespace {

// Never destroyed: the record thread still waits on them while the
// process ends, and destroying a waited-on condition blocks.
std::mutex &g_wakeLock = *new std::mutex;
std::condition_variable &g_wake = *new std::condition_variable;

bool stop_wanted()
{
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++)
        if (__atomic_load_n(&chan_rec(k).record_flag, __ATOMIC_ACQUIRE) == 1 &&
            __atomic_load_n(&chan_rec(k).record_stop_pending, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

} // namespace

void record_thread_wake()
{
    std::lock_guard<std::mutex> g(g_wakeLock);
    g_wake.notify_one();
}

void rx_stop_record(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
    orz_chan_rec &c = chan_rec(ch);
    // The channel's own volume counts as full.
    u8 state = c.volume == 0 ? (u8)(1 | (drv_memory_check(1) ? 2 : 0)) : (u8)(2 | (drv_memory_check(0) ? 1 : 0));
    if (state == 3) memory_led_control(1);
    c.record_stop_pending = 0;
    const u8 type = c.msg_type;
    const u16 num = c.msg_num;
    record_stop_dsp(ch);
    record_flush_and_close(ch);
    record_event_full(ch, type, num, state);
    record_event(ch, 0xA2, type, num);
    init_channel_flags(ch);
    turnoff_record_led(ch);
}

// ---------------------------------------------------------- record thread

static void *_RecordMsgThread(void *)
{
    setthreadname("_RecordMsgThread");
    while (gbRecordMsg) {
        // Sleeps until the record path asks for a stop: no idle wake-ups.
        {
            std::unique_lock<std::mutex> g(g_wakeLock);
            g_wake.wait(g, [] { return stop_wanted() || !gbRecordMsg; });
        }
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
            std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
            // A stop or disconnect order may have ended it meanwhile.
            if (chan_rec(ch).record_flag == 1 && chan_rec(ch).record_stop_pending) rx_stop_record(ch);
        }
    }
    delthreadname(0);
    return nullptr;
}

void RecordThreadStop()
{
    {
        std::lock_guard<std::mutex> g(g_wakeLock);
        gbRecordMsg = 0;
    }
    g_wake.notify_all();
}

int RecordThreadStart()
{
    // Cleared before the thread runs, so that no stop asked for after the
    // start is lost to a late first pass.
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) chan_rec(k).record_stop_pending = 0;
    return vm_ThreadStart(&g_RecordMsgThread, "_RecordMsgThread", _RecordMsgThread, nullptr, 65536, false);
}
