// The end of a channel's operation off the main thread: a stop order tells
// the channel to end and the main loop goes on. A play ends on its own
// playback thread; a recording ends on a thread of its own for that one
// end. An order for a channel whose end still runs first waits for that
// channel alone.
#include "channel/channel.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "channel/playback.h"
#include "channel/record.h"
#include "runtime/thread.h"

namespace {

struct RecordEnd {
    std::mutex mu;
    std::condition_variable done;
    bool busy = false;
    void (*fn)(u8 ch, u8 type, u16 num) = nullptr;
    u8 type = 0;
    u16 num = 0;
};
// Never destroyed: an end may still run while the process ends.
RecordEnd *const g_end = new RecordEnd[ORZ_MAX_CHANNEL];

void *record_end_thread(void *arg)
{
    const u8 ch = (u8)(uintptr_t)arg;
    RecordEnd &e = g_end[ch];
    e.fn(ch, e.type, e.num);
    {
        std::lock_guard<std::mutex> g(e.mu);
        e.busy = false;
    }
    e.done.notify_all();
    return nullptr;
}

void record_settle(u8 ch)
{
    RecordEnd &e = g_end[ch];
    std::unique_lock<std::mutex> g(e.mu);
    // Bounded as a play's end is: a DSP that stopped answering holds no one for ever.
    e.done.wait_for(g, std::chrono::seconds(3), [&] { return !e.busy; });
}

} // namespace

void record_end_async(u8 ch, void (*fn)(u8 ch, u8 type, u16 num), u8 type, u16 num)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    // One end of the channel at a time, in the order they were asked for.
    record_settle(ch);
    RecordEnd &e = g_end[ch];
    {
        std::lock_guard<std::mutex> g(e.mu);
        e.busy = true;
        e.fn = fn;
        e.type = type;
        e.num = num;
    }
    pthread_t tid;
    if (vm_ThreadStart(&tid, "_RecordEnd", record_end_thread, (void *)(uintptr_t)ch, 65536, true) == 0) return;
    // Without a thread the end runs here.
    fn(ch, type, num);
    {
        std::lock_guard<std::mutex> g(e.mu);
        e.busy = false;
    }
    e.done.notify_all();
}

bool channel_ending(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return false;
    if (play_ending(ch)) return true;
    std::lock_guard<std::mutex> g(g_end[ch].mu);
    return g_end[ch].busy;
}

void channel_settle(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    if (play_ending(ch)) play_halt_wait(ch);
    record_settle(ch);
}
