// The full-store checks after a deletion, on order and at start-up: the
// LED and the events, and in the main build their console lines.
#include "channel/admin/storage.h"

#include "channel/channel.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "runtime/print.h"
#include "runtime/trace.h"
#include "vmb_profile.h"

int mem_full_check_after_delete(u8 ch)
{
    if (!store_both_full())
        return 0;
    memory_led_control(1);
    const u8 full = 1;
    orz_send_event_to_kesp(ch, KLP_EVT_MEMORY_STATE, 1, &full);
    if (VMB_PROFILE_FULL_CHECK_LINES && trace_switch(TR_CALLS))
        mt_printf("\r\n%06ld v-mem> mem_full_check_after_delete ==> memory is full!![ch:%d]\r\n",
                  static_cast<long>(timer_ticks()), ch);
    return 1;
}

int mem_full_check(u8 ch)
{
    const u8 full = store_both_full() ? 1 : 0;
    if (full) {
        memory_led_control(1);
        if (VMB_PROFILE_FULL_CHECK_LINES)
            mt_printf("\r\n%06ld v-mem> memory is full!![ch:%d]\r\n", static_cast<long>(timer_ticks()), ch);
    }
    orz_send_event_to_kesp(ch, KLP_EVT_MEMORY_STATE, 1, &full);
    return 0;
}

// The main build measures both volumes itself and tells what it found.
void flash_mem_full_check()
{
#if VMB_PROFILE_FULL_CHECK_LINES
    const u32 kb1 = RUMO_DiskFreeSize("/mnt/nand1/msg");
    const u32 kb2 = RUMO_DiskFreeSize("/mnt/nand2");
    mt_printf("> flash_mem_full_check: dsize1 = %ld, dsize2 = %d\r\n", static_cast<long>(kb1),
              static_cast<int>(kb2));
    if (store_volume_full(kb1) && store_volume_full(kb2)) {
        mt_printf("> flash_mem_full_check: MEM FULL LED --> ON!\r\n");
        memory_led_control(1);
    }
#else
    if (store_both_full())
        memory_led_control(1);
#endif
}
