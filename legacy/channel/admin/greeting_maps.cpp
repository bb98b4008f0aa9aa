// The older program sends the greeting bitmaps on channel 0, whatever
// channel asked.
#include "channel/admin/storage.h"
#include "channel/channel.h"

void check_system_greeting(u8)
{
    for (u8 t = 1; t <= 6; t++)
        send_greeting_map(0, t);
}
