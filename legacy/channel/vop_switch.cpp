// The older engine switches an SRTP channel to VoP at once: nothing waits
// for the record path's answer to a voice indication.
#include "legacy/channel/vop_switch.h"

#include "channel/modes.h"

void srtp_set_channel_mode_vop(u8 ch)
{
    srtp_send_mode_vop(ch);
}

void mode_indication_answered(u8) {}
