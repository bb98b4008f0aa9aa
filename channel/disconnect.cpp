// The main engine's disconnect order (0x43): each connected direction that
// IE 26 names is ended and released, and an SRTP channel reset; a malformed
// IE 26 is refused.
#include "channel/disconnect.h"

#include <initializer_list>

#include "channel/chanrec.h"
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
    chan_connected_rxtx(ch) &= (u8)~dir;
    // With both directions connected, an order for one leaves the connection up, and the order for
    // the other then destroys it. The id test skips a port whose connection is already gone.
    if (!chan_connected_rxtx(ch) && chan_conn_id(ch) >= 0) Vdl_Destroy_Channel(ch);
    for (u8 d : {DIR_RX, DIR_TX})
        if (dir & d) release_direction(ch, index, d);
    if (srtp) disconnect_init_channel_flags(ch, dir);
}

void disconnect_init_channel_flags(u8 ch, u8 direction) { disconnect_reset_channel(ch, direction == 1); }

void disconnect_directions(u8 ch, u8 srtp, bool has26, u8 index, u8 dir)
{
    if (has26) {
        // The state is copied first because clear_disconnect_voice changes it. With dir 3 the
        // receive part clears both bits, and the transmit part must still see that transmit was
        // connected.
        const u8 was = chan_connected_rxtx(ch);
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
            // For dir 3 with both directions connected this is the second call. The bits are
            // already clear and the connection forgotten, so nothing is destroyed twice.
            clear_disconnect_voice(ch, index, dir, srtp);
        }
    }
    // This runs for an order without a usable IE 26 too.
    play_sync(ch).end_of_play = 0;
}
