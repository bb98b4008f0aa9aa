// The older program's full-store checks: the same LED and events, without
// console lines.
#include "channel/admin/storage.h"

#include "channel/channel.h"
#include "control/kalipmsg.h"

int mem_full_check_after_delete(u8 ch)
{
    if (!store_both_full())
        return 0;
    memory_led_control(1);
    const u8 full = 1;
    orz_send_event_to_kesp(ch, 0x28, 1, &full);
    return 1;
}

int mem_full_check(u8 ch)
{
    const u8 full = store_both_full() ? 1 : 0;
    if (full)
        memory_led_control(1);
    orz_send_event_to_kesp(ch, 0x28, 1, &full);
    return 0;
}

void flash_mem_full_check()
{
    if (store_both_full())
        memory_led_control(1);
}
