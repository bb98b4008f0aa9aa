// The stop of a recording whose volume filled up, and the record thread.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "channel/admin/storage.h"
#include "channel/chanrec.h"
#include "channel/record.h"
#include "control/devices.h"
#include "control/mainloop.h"
#include "runtime/print.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/trace.h"

void rx_stop_record(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
    orz_chan_rec &c = chan_rec(ch);
    c.record_stop_pending = 0;
    u8 state = 0;
    const u8 type = c.msg_type;
    const u16 num = c.msg_num;
    record_stop_dsp(ch);
    record_flush_and_close(ch);
    memory_check(ch, &state);
    if (state) {
        if (trace_switch(TR_CALLS))
            mt_printf("\r\n%06ld v-mem> rx_stop_record ==> memory is full!![ch:%d][%d]\r\n", (long)timer_ticks(), ch,
                      state);
        if (state == 3) memory_led_control(1);
        record_event_full(ch, type, num, state);
    }
    record_event(ch, 0xA2, type, num);
    init_channel_flags(ch);
    turnoff_record_led(ch);
}

// ---------------------------------------------------------- record thread

// The thread idles while the switch is set; it sleeps until the switch is
// cleared through RecordThreadStop instead of looking every 10 ms.
static std::mutex s_recordMx;
static std::condition_variable s_recordCv;

static void *_RecordMsgThread(void *)
{
    setthreadname("_RecordMsgThread");
    for (u8 k = 0; k < ORZ_MAX_CHANNEL; k++) chan_rec(k).record_stop_pending = 0;
    {
        std::unique_lock<std::mutex> g(s_recordMx);
        s_recordCv.wait(g, [] { return gbRecordMsg == 0; });
    }
    delthreadname(0);
    return nullptr;
}

void RecordThreadStop()
{
    {
        std::lock_guard<std::mutex> g(s_recordMx);
        gbRecordMsg = 0;
    }
    s_recordCv.notify_all();
}

int RecordThreadStart()
{
    // The priority parameter of 20 has no effect: scheduling is inherited.
    return vm_ThreadStart(&g_RecordMsgThread, "_RecordMsgThread", _RecordMsgThread, nullptr, 65536, false);
}
