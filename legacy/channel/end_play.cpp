// The older program ends a play without draining the DSP's play buffer and
// without marking the end for the next play's mode switch.
#include "channel/play.h"

#include <unistd.h>

#include "channel/channel.h"
#include "channel/modes.h"
#include "control/kalipmsg.h"
#include "runtime/vmfile.h"

// A play start makes only the data-request semaphore.
bool play_drain_prepare(u8, SSem **sem)
{
    *sem = nullptr;
    return true;
}

void play_drain_forget(u8) {}

void play_end_mark(u8) {}

void rumo_end_play(u8 ch)
{
    orz_chan_rec &c = orz_chan[ch];
    const u8 type = c.msg_type;
    const u16 num = c.msg_num;
    send_null_data_twise(ch);
    set_channel_mode_vop(ch);
    set_channel_to_idle_mode(ch);
    c.play_flag = 0;
    if (c.fd >= 0) {
        fsync(c.fd);
        VmFileClose(c.fd);
        c.fd = -1;
    }
    init_channel_flags(ch);
    turnoff_play_led(ch);
    const u8 ev[3] = {type, (u8)(num >> 8), (u8)num};
    orz_send_event_to_kesp(ch, 0xA4, sizeof ev, ev);
}
