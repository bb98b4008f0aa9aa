// Voice-path clean-up of a channel whose call-server link was lost.
#include "channel/channel.h"

#include <unistd.h>

#include "channel/dsp/conn.h"
#include "control/devices.h"

int check_dsp_channels(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL || g_uiConId[ch] < 0)
        return 0;
    orz_chan_rec &c = orz_chan[ch];
    c.record_flag = 0;
    c.play_flag = 0;
    if (c.fd >= 0) {
        close(c.fd);
        // The -1 keeps a later call from closing the same number again, which the system may by
        // then have given to another open file.
        c.fd = -1;
    }
    g_connected_rxtx[ch][0] = 0;
    g_connected_rxtx[ch][1] = 0;
    Vdl_Destroy_Channel(ch);
    init_channel_flags(ch);
    msleep(200);
    return 1;
}
