// The older engine's disconnect order (0x43): the directions IE 26 names
// are ended whether or not they are connected, and the channel's relay and
// IPsec rules are removed in every case, with or without IE 26.
#include "legacy/channel/disconnect.h"

#include <initializer_list>

#include "channel/chanrec.h"
#include "channel/disconnect_steps.h"
#include "channel/dsp/conn.h"
#include "channel/modes.h"
#include "channel/voicepath.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "runtime/print.h"

void disconnect_init_channel_flags(u8 ch) { disconnect_reset_channel(ch, true); }

namespace {

void srtp_idle_rx(u8 ch)
{
    mt_printf("reset SRTP data mode === RX\r\n");
    vop_idle(ch);
}

void srtp_idle_tx(u8 ch)
{
    mt_printf("reset SRTP data mode === TX\r\n");
    vop_idle(ch);
}

} // namespace

void disconnect_directions(u8 ch, u8 srtp, bool has26, u8 index, u8 dir)
{
    if (has26) {
        if (dir == 1 || dir == 3) disconnect_end_record(ch, srtp, srtp_idle_rx);
        if (dir == 2 || dir == 3) disconnect_end_play(ch, srtp, srtp_idle_tx);
        chan_connected_rxtx(ch) &= (u8)~dir;
        if (!chan_connected_rxtx(ch) && chan_conn_id(ch) >= 0) Vdl_Destroy_Channel(ch);
        release_direction(ch, index, dir);
    } else {
        // Without a well-formed IE 26 every rule the channel still has goes.
        for (u8 pair : {1, 2})
            for (u8 d : {DIR_RX, DIR_TX}) release_direction(ch, pair, d);
    }
    if (srtp) disconnect_init_channel_flags(ch);
}
