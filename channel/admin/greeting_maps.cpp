// The greeting bitmaps of types 1 to 6, on the channel that asked. A file of
// its own, so that a build that sends them elsewhere brings its own.
#include "channel/admin/storage.h"
#include "channel/channel.h"

void check_system_greeting(u8 ch)
{
    for (u8 t = 1; t <= 6; t++)
        send_greeting_map(ch, t);
}
