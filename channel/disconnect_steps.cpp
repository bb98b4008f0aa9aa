#include "channel/disconnect_steps.h"

#include "channel/channel.h"
#include "channel/modes.h"
#include "channel/voicepath.h"
#include "control/devices.h"

namespace {

void idle_after_disconnect(u8 ch, u8 srtp, void (*srtp_idle)(u8 ch))
{
    if (srtp) {
        srtp_idle(ch);
    } else {
        set_channel_mode_vop(ch);
        set_channel_to_idle_mode(ch);
    }
}

} // namespace

void disconnect_end_record(u8 ch, u8 srtp, void (*srtp_idle)(u8 ch))
{
    orz_chan_rec &c = orz_chan[ch];
    if (!srtp && c.record_flag != 1) return;
    c.record_flag = 0;
    msleep((rx_active_ch() + 1u) * 10);
    idle_after_disconnect(ch, srtp, srtp_idle);
    voice_end_record(ch);
}

void disconnect_end_play(u8 ch, u8 srtp, void (*srtp_idle)(u8 ch))
{
    if (!srtp && orz_chan[ch].play_flag != 1) return;
    voice_end_play(ch);
    idle_after_disconnect(ch, srtp, srtp_idle);
}
