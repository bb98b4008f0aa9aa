/*
 * Parses a disconnect order and hands its index and direction to disconnect_directions, which
 * calls back the two ending steps here. Each step stops its activity before idling the channel.
 */
#include "channel/disconnect_steps.h"

#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/modes.h"
#include "channel/voicepath.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "runtime/print.h"
#include "vmb_profile.h"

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
    orz_chan_rec &c = chan_rec(ch);
    if (!srtp && c.record_flag != 1) return;
    c.record_flag = 0;
    // The flag is cleared before this wait so that recording can drain. A result of 2 gives 30 ms,
    // and 0 still gives 10 ms.
    msleep((rx_active_ch() + 1u) * 10);
    idle_after_disconnect(ch, srtp, srtp_idle);
    voice_end_record(ch);
}

void disconnect_end_play(u8 ch, u8 srtp, void (*srtp_idle)(u8 ch))
{
    if (!srtp && chan_rec(ch).play_flag != 1) return;
    voice_end_play(ch);
    idle_after_disconnect(ch, srtp, srtp_idle);
}

void disconnect_voice(u8 ch, u8 *ies, u16 length)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    const u8 *e = ies ? search_ie(ies, KLP_IE_CONNECTION, length) : nullptr;
    // Index and direction are bytes 2 and 3, so an element at offset 6 needs a length of at least
    // 10.
    const bool has26 = e && (u32)(e - ies) + 4 <= length && e[1] == 2;
    if (e && !has26) mt_printf(VMB_PROFILE_DISCONNECT_BAD_IE, e[1]);
    disconnect_directions(ch, chan_srtp_dirs(ch), has26, has26 ? e[2] : 0, has26 ? e[3] : 0);
}
