// The play mode of a channel (entry 40), after the transmit channel that a
// marked end of play left disabled is enabled again.
#include "channel/chanrec.h"
#include "channel/dsp/passthru.h"
#include "channel/modes.h"
#include "channel/play.h"

void set_channel_mode_to_play(u8 ch)
{
    if (ch >= ORZ_MAX_CHANNEL) return;
    const orz_chan_rec &c = chan_rec(ch);
    play_end_resume(ch);
    const u16 codec = (u16)(codec_byte(c.codec) << 8 | 0x20);
    passthru_patch_send(ch, 40, [&](PassThruEntry &e) {
        e.b[PT_CMD] = 12;
        e.b[PT_CMD + 1] = 0;
        e.set_size_len(12, 12);
        e.put16(8, 0x0402);
        e.put16(10, codec);
    });
}
