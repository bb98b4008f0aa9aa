// The start of a recording, the stop of one whose volume filled up, and
// the record thread, which stops such recordings itself. A volume takes a
// new file while it has more free KB than the reserve; every start that
// opens no file is answered as a full memory.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "channel/modes.h"
#include "channel/record.h"
#include "runtime/print.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/vmfile.h"

namespace {

constexpr u32 kReserveKb = STORE_RESERVE_KB;

// Never destroyed: the record thread still waits on them while the
// process ends, and destroying a waited-on condition blocks.
std::mutex &g_wakeLock = *new std::mutex;
std::condition_variable &g_wake = *new std::condition_variable;

bool stop_wanted()
{
    for (const orz_chan_rec &c : orz_chan)
        if (__atomic_load_n(&c.record_flag, __ATOMIC_ACQUIRE) == 1 &&
            __atomic_load_n(&c.record_stop_pending, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

} // namespace

void record_thread_wake()
{
    std::lock_guard<std::mutex> g(g_wakeLock);
    g_wake.notify_one();
}

void set_channel_flag_to_record(u8 ch, u8 type, u8 lang, u16 num)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    orz_chan_rec &c = orz_chan[ch];
    const u32 f1 = RUMO_DiskFreeSize("/mnt/nand1/msg"), f2 = RUMO_DiskFreeSize("/mnt/nand2");
    c.msg_type = type;
    c.lang = lang;
    c.msg_num = num;
    c.fd = -1;
    const int vol = f1 > kReserveKb ? 0 : f2 > kReserveKb ? 1 : -1;
    if (type == MSG_TYPE_GREETING) {
        if (vol >= 0) {
            snprintf(c.file_path, sizeof c.file_path, vol == 0 ? "/mnt/nand1/msg/%d_%d.sys" : "/mnt/nand2/%d_%d.sys",
                     lang, num);
            c.fd = record_create(c.file_path);
            c.volume = (u8)vol;
        }
    } else if (c.preamble_mode == 1) {
        if (vol >= 0) {
            std::memset(c.preamble_path, 0, sizeof c.preamble_path);
            snprintf(c.preamble_path, sizeof c.preamble_path, vol == 0 ? "/mnt/nand1/msg/%d.pre" : "/mnt/nand2/%d.pre",
                     num);
            c.fd = record_create(c.preamble_path);
            c.volume = (u8)vol;
            if (c.fd >= 0) write_pream_file_name(ch);
        }
    } else if (write_usr_file_info(ch)) {
        c.fd = VmFileOpen(c.file_path, 2);
        if (c.fd >= 0 && VmFileSeek(c.fd, (i32)USR_HEADER_SIZE, 0) != (i32)USR_HEADER_SIZE) {
            VmFileClose(c.fd);
            c.fd = -1;
        }
    }
    if (c.fd < 0) {
        init_channel_flags(ch);
        memory_led_control(1);
        record_event_full(ch, type, num, 3);
        record_event(ch, 0xA2, type, num);
        return;
    }
    {
        std::lock_guard<std::mutex> g(record_lock(ch));
        c.read_pos = 0;
    }
    turnon_record_led();
    c.record_led = 1;
    c.state = CH_RECORDING;
    c.msg_type = type;
    c.record_flag = 1;
    mm_set_channel_record(ch);
}

void rx_stop_record(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
    orz_chan_rec &c = orz_chan[ch];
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
            g_wake.wait(g, [] { return stop_wanted(); });
        }
        for (u8 ch = 0; ch < ORZ_MAX_CHANNEL; ch++) {
            std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
            // A stop or disconnect order may have ended it meanwhile.
            if (orz_chan[ch].record_flag == 1 && orz_chan[ch].record_stop_pending) rx_stop_record(ch);
        }
    }
    delthreadname(0);
    return nullptr;
}

int RecordThreadStart()
{
    // Cleared before the thread runs, so that no stop asked for after the
    // start is lost to a late first pass.
    for (orz_chan_rec &c : orz_chan) c.record_stop_pending = 0;
    return vm_ThreadStart(&g_RecordMsgThread, "_RecordMsgThread", _RecordMsgThread, nullptr, 65536, false);
}
