// The VoP switch of an SRTP-capable channel as both engines send it.
#include "channel/chanrec.h"
#include "channel/dsp/passthru.h"
#include "channel/modes.h"
#include "channel/voicepath.h"

void srtp_set_channel_mode_vop(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    const u16 codec = (u16)(codec_byte(chan_rec(ch).codec) << 8 | 0x20);
    passthru_patch_send(ch, 40, [&](PassThruEntry &e) {
        e.put16(8, 0x0400);
        e.put16(10, codec);
    });
}

void vop_idle(u8 ch)
{
    srtp_set_channel_mode_vop(ch);
    srtp_set_channel_to_idle_mode(ch);
}
