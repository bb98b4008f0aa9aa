// The end of a play on its playback thread: silence, then the channel
// goes to VoP and idle at once (the older DSP firmware has no play-buffer
// drain), and no end-of-play mark is left for the next play.
#include <unistd.h>

#include "channel/channel.h"
#include "channel/dsp/passthru.h"
#include "channel/modes.h"
#include "channel/play.h"
#include "channel/record.h"
#include "runtime/vmfile.h"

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
    record_event(ch, 0xA4, type, num);
}
