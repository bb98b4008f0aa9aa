// The disconnect order (0x43): the directions IE 26 names are ended
// whether or not they are connected, and the channel's relay and IPsec
// rules are removed in every case, with or without IE 26.
#include "legacy/channel/disconnect.h"

#include <initializer_list>

#include "channel/channel.h"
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

void disconnect_voice(u8 ch, u8 *ies, u16 length)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    const u8 srtp = g_oSrtpConnected[ch];
    const u8 *e = ies ? search_ie(ies, KLP_IE_CONNECTION, length) : nullptr;
    const bool has26 = e && (u32)(e - ies) + 4 <= length && e[1] == 2;
    if (e && !has26) mt_printf("V> disconnect: IE 26 of %d bytes ignored\r\n", e[1]);
    const u8 index = has26 ? e[2] : 0, dir = has26 ? e[3] : 0;
    if (has26) {
        if (dir == 1 || dir == 3) disconnect_end_record(ch, srtp, srtp_idle_rx);
        if (dir == 2 || dir == 3) disconnect_end_play(ch, srtp, srtp_idle_tx);
        g_connected_rxtx[ch][0] &= (u8)~dir;
        if (!g_connected_rxtx[ch][0] && g_uiConId[ch] >= 0) Vdl_Destroy_Channel(ch);
    }
    if (has26) {
        release_direction(ch, index, dir);
    } else {
        // Without IE 26 every rule the channel still has goes.
        for (u8 pair : {1, 2})
            for (u8 d : {DIR_RX, DIR_TX}) release_direction(ch, pair, d);
    }
    if (srtp) disconnect_init_channel_flags(ch);
}
