// Play-prompt order.
#include "prompts/prompts.h"

#include "channel/channel.h"
#include "runtime/print.h"

void process_ppt_msg(u8 slot, u8 *order)
{
    // Nothing can be spoken on a channel without a DSP connection.
    if (slot >= ORZ_MAX_CHANNEL || !order || g_uiConId[slot] < 0)
        return;
}
