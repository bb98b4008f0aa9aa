// The greeting bitmaps of types 1 to 6: on the channel that asked (the
// older build sends them on channel 0, whatever channel asked).
#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "vmb_profile.h"

void check_system_greeting(u8 ch)
{
    for (u8 t = 1; t <= 6; t++)
        send_greeting_map(VMB_PROFILE_GREETING_MAPS_ON_CHANNEL_0 ? 0 : ch, t);
}
