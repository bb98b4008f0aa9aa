// The start of a recording, the stop of one whose volume filled up, and
// the record thread.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "channel/modes.h"
#include "channel/record.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "runtime/print.h"
#include "runtime/thread.h"
#include "runtime/threadname.h"
#include "runtime/trace.h"
#include "runtime/vmfile.h"

namespace {

constexpr u32 kQualifyKb = STORE_RESERVE_KB;   // a volume takes a new file above this

void refuse_start(u8 ch, u8 type, u16 num, const char *what)
{
    init_channel_flags(ch);
    u8 state = 0;
    if (memory_check(ch, &state) == 1) {
        if (tr_bt_Flag)
            mt_printf("\r\n%06ld v-mem> %s ==> memory is full!![ch:%d][%d]\r\n", (long)vm_timer_ticks, what, ch, state);
        memory_led_control(1);
        record_event_full(ch, type, num, state);
    }
    record_event(ch, 0xA2, type, num);
}

} // namespace

void set_channel_flag_to_record(u8 ch, u8 type, u8 lang, u16 num)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    orz_chan_rec &c = orz_chan[ch];
    const u32 f1 = RUMO_DiskFreeSize("/mnt/nand1/msg"), f2 = RUMO_DiskFreeSize("/mnt/nand2");
    c.lang = lang;
    c.fd = -1;
    c.msg_num = num;
    c.msg_type = type;
    if (type == MSG_TYPE_GREETING) {
        const char *fmt = f1 > kQualifyKb ? "/mnt/nand1/msg/%d_%d.sys" : f2 > kQualifyKb ? "/mnt/nand2/%d_%d.sys" : nullptr;
        if (fmt) {
            snprintf(c.file_path, sizeof c.file_path, fmt, lang, num);
            c.fd = record_create(c.file_path);
            c.volume = f1 > kQualifyKb ? 0 : 1;
        }
    } else if (c.preamble_mode == 1) {
        const char *fmt = f1 > kQualifyKb ? "/mnt/nand1/msg/%d.pre" : f2 > kQualifyKb ? "/mnt/nand2/%d.pre" : nullptr;
        if (fmt) {
            std::memset(c.preamble_path, 0, sizeof c.preamble_path);
            snprintf(c.preamble_path, sizeof c.preamble_path, fmt, num);
            c.fd = record_create(c.preamble_path);
            c.volume = f1 > kQualifyKb ? 0 : 1;
            if (c.fd >= 0) write_pream_file_name(ch);
        }
    } else {
        if (!write_usr_file_info(ch)) {
            refuse_start(ch, type, num, "write_usr_file_info failed =");
            return;
        }
        c.fd = VmFileOpen(c.file_path, 2);
        if (c.fd >= 0 && VmFileSeek(c.fd, (i32)USR_HEADER_SIZE, 0) != (i32)USR_HEADER_SIZE) {
            VmFileClose(c.fd);
            c.fd = -1;
        }
    }
    if (c.fd < 0) {
        refuse_start(ch, type, num, "open file failed =");
        return;
    }
    {
        std::lock_guard<std::mutex> g(record_lock(ch));
        c.read_pos = 0;
    }
    turnon_record_led();
    c.record_led = 1;
    c.msg_type = type;
    c.state = CH_RECORDING;
    c.record_flag = 1;
    mm_set_channel_record(ch);
}

void rx_stop_record(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    std::lock_guard<std::recursive_mutex> stop(record_stop_lock(ch));
    orz_chan_rec &c = orz_chan[ch];
    c.record_stop_pending = 0;
    u8 state = 0;
    const u8 type = c.msg_type;
    const u16 num = c.msg_num;
    record_stop_dsp(ch);
    record_flush_and_close(ch);
    memory_check(ch, &state);
    if (state) {
        if (tr_bt_Flag)
            mt_printf("\r\n%06ld v-mem> rx_stop_record ==> memory is full!![ch:%d][%d]\r\n", (long)vm_timer_ticks, ch,
                      state);
        if (state == 3) memory_led_control(1);
        record_event_full(ch, type, num, state);
    }
    record_event(ch, 0xA2, type, num);
    init_channel_flags(ch);
    turnoff_record_led(ch);
}

// ---------------------------------------------------------- record thread

static void *_RecordMsgThread(void *)
{
    setthreadname("_RecordMsgThread");
    for (orz_chan_rec &c : orz_chan) c.record_stop_pending = 0;
    while (gbRecordMsg) msleep(10);
    delthreadname(0);
    return nullptr;
}

int RecordThreadStart()
{
    // The priority parameter of 20 has no effect: scheduling is inherited.
    return vm_ThreadStart(&g_RecordMsgThread, "_RecordMsgThread", _RecordMsgThread, nullptr, 65536, false);
}
