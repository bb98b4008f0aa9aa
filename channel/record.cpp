// Record side of the channels: the record thread started at boot and the
// stop of a recording whose volume filled up.
#include "channel/channel.h"

#include <unistd.h>

#include "control/devices.h"
#include "control/kalipmsg.h"
#include "runtime/faultlog.h"
#include "runtime/thread.h"

u8 gbRecordMsg = 1;
pthread_t g_RecordMsgThread;

static void *_RecordMsgThread(void *)
{
    setthreadname("_RecordMsgThread");
    for (orz_chan_rec &c : orz_chan)
        c.record_stop_pending = 0;
    while (gbRecordMsg)
        msleep(10);
    delthreadname(0);
    return nullptr;
}

int RecordThreadStart()
{
    return vm_ThreadStart(&g_RecordMsgThread, "_RecordMsgThread", _RecordMsgThread, nullptr, 65536, false);
}

void rx_stop_record(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL)
        return;
    orz_chan_rec &c = orz_chan[ch];
    c.record_stop_pending = 0;
    if (c.record_flag == 1)
        c.record_flag = 0;
    if (c.fd >= 0) {
        if (c.read_pos > 0 && c.read_pos <= ORZ_VOICE_BUF) {
            ssize_t w = write(c.fd, c.voice_buf, static_cast<size_t>(c.read_pos));
            (void)w;
        }
        fsync(c.fd);
        close(c.fd);
        c.fd = -1;
    }
    const u8 ev[3] = {c.msg_type, static_cast<u8>(c.msg_num >> 8), static_cast<u8>(c.msg_num)};
    orz_send_event_to_kesp(ch, 0xA2, sizeof ev, ev);
    init_channel_flags(ch);
    turnoff_record_led(ch);
}
