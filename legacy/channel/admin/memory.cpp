// Space of the two voice volumes: the full tests, the memory state of a
// channel and the reports of free memory. A volume is full when its free
// KB are at most the reserve.
#include <cstdio>

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "control/callid.h"
#include "control/kalipmsg.h"
#include "control/startup.h"
#include "runtime/print.h"

namespace {

u32 free_kb(u8 volume) { return RUMO_DiskFreeSize(volume == 0 ? "/mnt/nand1/msg" : "/mnt/nand2"); }
u32 usable_kb(u8 volume)
{
    const u32 kb = free_kb(volume);
    return kb > STORE_RESERVE_KB ? kb - STORE_RESERVE_KB : 0;
}
// A part of a megabyte still counts as one.
u32 mb_of(u32 kb) { return kb == 0 ? 0 : kb < 1024 ? 1 : kb / 1024; }
bool both_full() { return drv_memory_check(0) && drv_memory_check(1); }

} // namespace

u32 store_usable_mb() { return mb_of(usable_kb(0) + usable_kb(1)); }

int drv_free_memory_size(u8 volume) { return (int)free_kb(volume); }

int drv_memory_check(u8 volume) { return free_kb(volume) <= STORE_RESERVE_KB ? 1 : 0; }

int memory_check(u8, u8 *state)
{
    const int f1 = drv_memory_check(0), f2 = drv_memory_check(1);
    if (f1 && f2) {
        if (state) *state = 3;
        return 1;
    }
    if (state && f1) *state = 1;
    else if (state && f2) *state = 2;
    turnoff_memfull_led();
    return 0;
}

int mem_full_check(u8 ch)
{
    u8 full = 0;
    if (both_full()) {
        full = 1;
        memory_led_control(1);
    }
    orz_send_event_to_kesp(ch, 0x28, 1, &full);
    return 0;
}

int mem_full_check_after_delete(u8 ch)
{
    if (!both_full()) return 0;
    memory_led_control(1);
    const u8 full = 1;
    orz_send_event_to_kesp(ch, 0x28, 1, &full);
    return 1;
}

void flash_mem_full_check()
{
    if (both_full()) memory_led_control(1);
}

void display_current_memory()
{
    mt_printf("[Memory]\r\n");
    mt_printf("%ld MB free\r\n\r\n", (long)store_usable_mb());
}

void check_current_memory(u8)
{
    const u32 kb1 = usable_kb(0), kb2 = usable_kb(1);
    const u32 mb = mb_of(kb1 + kb2);
    mt_printf("[Check Memory]\r\n");
    mt_printf("NAND1: %d KB free\r\n", (int)kb1);
    mt_printf("NAND2: %d KB free\r\n", (int)kb2);
    mt_printf("%d(%d) MB free\r\n\r\n", (int)mb, (int)(u16)mb);
    const u8 ie[4] = {1, 2, (u8)(mb >> 8), (u8)mb};
    send_kalip_msg(g_call_id[0], 0x27, sizeof ie, ie, str_kesp_ipaddr);
}
