// The gain of a channel that starts to play (transmit) or to record.
#include "channel/channel.h"
#include "channel/dsp/passthru.h"
#include "channel/play_sync.h"

void set_channel_gain(u8 port, u8 transmit)
{
    if (port >= PT_PORTS) return;
    const u8 step = play_sync(port).gain_idx;
    if (transmit) {
        Set_PassThru_TxGain(port, step, 1);
        return;
    }
    if (port_gain_step(port) == step) return;
    Set_PassThru_Gain(port, step);
}
