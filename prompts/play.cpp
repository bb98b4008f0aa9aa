// Play-prompt order.
#include "prompts/prompts.h"

#include "channel/channel.h"
#include "runtime/print.h"

void process_ppt_msg(u8 slot, u8 *order)
{
    if (slot >= ORZ_MAX_CHANNEL || !order)
        return;
    // Nothing can be spoken on a channel without a DSP connection.
    if (g_uiConId[slot] < 0) {
        mt_printf("F> dsp[%d] is not ready to play prompt message\r\n", slot);
        return;
    }
}
