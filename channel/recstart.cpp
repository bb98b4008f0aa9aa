// The stop of a recording whose volume filled up, and what the record
// thread of either program sleeps on.
#include "channel/recstart_impl.h"

#include <condition_variable>
#include <mutex>

#include "channel/chanrec.h"
#include "channel/channel.h"
#include "channel/record.h"
#include "control/ptstack/kalipcodes.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "vmb_profile.h"

namespace {

// Never destroyed: the record thread still waits on them while the
// process ends, and destroying a waited-on condition blocks.
std::mutex &g_wakeLock = *new std::mutex;
std::condition_variable &g_wake = *new std::condition_variable;

} // namespace

void record_full_led(u8 state)
{
    if (state == 3) memory_led_control(1);
}

void rx_stop_record(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
    orz_chan_rec &c = chan_rec(ch);
    const u8 state = record_full_before_stop(ch);
    c.record_stop_pending = 0;
    const u8 type = c.msg_type;
    const u16 num = c.msg_num;
    record_stop_dsp(ch);
    record_flush_and_close(ch);
    record_full_after_stop(ch, type, num, state);
    record_event(ch, KLP_EVT_RECORD_ENDED, type, num);
    init_channel_flags(ch);
    turnoff_record_led(ch);
}

// ---------------------------------------------------------- record thread

void record_thread_wake()
{
    std::lock_guard<std::mutex> g(g_wakeLock);
    g_wake.notify_one();
}

void record_thread_sleep(bool (*until)())
{
    std::unique_lock<std::mutex> g(g_wakeLock);
    g_wake.wait(g, [until] { return (until && until()) || !gbRecordMsg; });
}

static void *_RecordMsgThread(void *)
{
    setthreadname("_RecordMsgThread");
    record_thread_body();
    delthreadname(0);
    return nullptr;
}

int record_thread_launch()
{
    return vm_ThreadStart(&g_RecordMsgThread, "_RecordMsgThread", _RecordMsgThread, nullptr, 65536, false);
}

int RecordThreadStart()
{
    // The older build clears the stop requests before the thread runs, so
    // that none asked for after the start is lost to a late first pass.
    // The priority parameter of 20 has no effect: scheduling is inherited.
    if (VMB_PROFILE_RECORD_STOPS_CLEARED_AT_START)
        for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) chan_rec(k).record_stop_pending = 0;
    return record_thread_launch();
}

void RecordThreadStop()
{
    {
        std::lock_guard<std::mutex> g(g_wakeLock);
        gbRecordMsg = 0;
    }
    g_wake.notify_all();
}
