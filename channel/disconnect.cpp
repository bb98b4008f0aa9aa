// The disconnect order (0x43): each connected direction that IE 26 names
// is ended and released, and an SRTP channel reset.
#include "channel/disconnect.h"

#include <initializer_list>

#include "channel/channel.h"
#include "channel/disconnect_steps.h"
#include "channel/dsp/conn.h"
#include "channel/modes.h"
#include "channel/play_sync.h"
#include "channel/voicepath.h"
#include "channel/vop_switch.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "runtime/print.h"
#include "runtime/ticks.h"
#include "runtime/trace.h"

void clear_disconnect_voice(u8 ch, u8 index, u8 dir, u8 srtp)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    g_connected_rxtx[ch][0] &= (u8)~dir;
    if (!g_connected_rxtx[ch][0] && g_uiConId[ch] >= 0) Vdl_Destroy_Channel(ch);
    for (u8 d : {DIR_RX, DIR_TX})
        if (dir & d) release_direction(ch, index, d);
    if (srtp) disconnect_init_channel_flags(ch, dir);
}

void disconnect_init_channel_flags(u8 ch, u8 direction) { disconnect_reset_channel(ch, direction == 1); }

void disconnect_voice(u8 ch, u8 *ies, u16 length)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    const u8 srtp = g_oSrtpConnected[ch];
    const u8 *e = ies ? search_ie(ies, KLP_IE_CONNECTION, length) : nullptr;
    if (e && (u32)(e - ies) + 4 <= length && e[1] == 2) {
        const u8 index = e[2], dir = e[3];
        const u8 was = g_connected_rxtx[ch][0];
        if (dir == 1 || dir == 3) {
            if (was & DIR_RX) {
                disconnect_end_record(ch, srtp, vop_idle_answered);
            } else {
                if (trace_switch(TR_CALLS))
                    mt_printf("\r\n%06ld V> rx disconnect voice: but tx is alive so disconnect tx: %d[%d]\r\n",
                              (long)timer_ticks(), ch, was);
                disconnect_end_play(ch, srtp, vop_idle);
            }
            clear_disconnect_voice(ch, index, dir, srtp);
        }
        if ((dir == 2 || dir == 3) && (was & DIR_TX)) {
            disconnect_end_play(ch, srtp, vop_idle_answered);
            clear_disconnect_voice(ch, index, dir, srtp);
        }
    } else if (e) {
        mt_printf("V> disconnect refused: IE 26 of %d bytes\r\n", e[1]);
    }
    play_sync(ch).end_of_play = 0;
}
