// Space of the two voice volumes: the full tests, the memory state of a
// channel and the reports of free memory.
#include <cstdio>

#include "channel/admin/storage.h"
#include "channel/channel.h"
#include "control/callid.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/startup.h"
#include "runtime/print.h"
#include "runtime/trace.h"

// Takes the reserve off the free space. The test comes first because the unsigned subtraction
// would wrap to a huge figure when less than the reserve is free.
static u32 _UsableKb(u32 free_kb)
{
    return free_kb < STORE_RESERVE_KB ? 0 : free_kb - STORE_RESERVE_KB;
}

namespace {
// One measurement of both volumes, so that a caller's figures and full flags agree with each
// other.
struct Space {
    u32 kb1, kb2;       // usable kilobytes
    bool full1, full2;  // no room for a new recording
    u32 mb1() const { return kb1 / 1024; }
    u32 mb2() const { return kb2 / 1024; }
    // Each volume is cut to whole megabytes before adding: 1536 KB on both gives 1 + 1 = 2, not 3.
    u32 mb() const { return mb1() + mb2(); }
    bool full() const { return full1 && full2; }
};
Space space()
{
    const u32 f1 = RUMO_DiskFreeSize("/mnt/nand1/msg"), f2 = RUMO_DiskFreeSize("/mnt/nand2");
    // The full tests take the raw free figures, not those already reduced by the reserve.
    return Space{_UsableKb(f1), _UsableKb(f2), store_volume_full(f1), store_volume_full(f2)};
}
} // namespace

u32 store_usable_mb()
{
    return space().mb();
}

void display_current_memory()
{
    const Space s = space();
    mt_printf("[Free Memory]\r\n");
    mt_printf(" > 1st NAND : %ld MB free\r\n", static_cast<long>(s.mb1()));
    if (s.kb1)
        mt_printf("              %ld KB free\r\n", static_cast<long>(s.kb1));
    mt_printf(" > 2nd NAND : %ld MB free\r\n", static_cast<long>(s.mb2()));
    if (s.kb2)
        mt_printf("              %ld KB free\r\n", static_cast<long>(s.kb2));
    mt_printf(" > Total    : %ld MB free\r\n\r\n", static_cast<long>(s.mb()));
}

// Returns 1 only when both volumes are full, with state 3. With one full it returns 0 and state 1
// or 2 names that volume; with neither full *state is left as the caller set it. state may be
// null.
int memory_check(u8, u8 *state)
{
    const Space s = space();
    if (s.full()) {
        if (state)
            *state = 3;
        return 1;
    }
    if (state && s.full1)
        *state = 1;
    else if (state && s.full2)
        *state = 2;
    // Room on one volume is enough to ask for the memory-full LED to go off.
    turnoff_memfull_led();
    return 0;
}

int drv_free_memory_size(u8 volume)
{
    // Volume 0 is the first; any other number means the second.
    return store_volume_full(RUMO_DiskFreeSize(volume == 0 ? "/mnt/nand1/msg" : "/mnt/nand2")) ? 1 : 0;
}

int drv_memory_check(u8 volume) { return drv_free_memory_size(volume); }

// Sends the event only when both volumes are full; otherwise it returns 0 without a word.
int mem_full_check_after_delete(u8 ch)
{
    if (!space().full())
        return 0;
    memory_led_control(1);
    const u8 full = 1;
    orz_send_event_to_kesp(ch, 0x28, 1, &full);
    if (tr_bt_Flag)
        mt_printf("\r\n%06ld v-mem> mem_full_check_after_delete ==> memory is full!![ch:%d]\r\n",
                  static_cast<long>(vm_timer_ticks), ch);
    return 1;
}

// Sends the event in either case, carrying 1 for full or 0 for room. The return value is 0 both
// ways and says nothing about the memory.
int mem_full_check(u8 ch)
{
    u8 full = 0;
    if (space().full()) {
        full = 1;
        memory_led_control(1);
        mt_printf("\r\n%06ld v-mem> memory is full!![ch:%d]\r\n", static_cast<long>(vm_timer_ticks), ch);
    }
    orz_send_event_to_kesp(ch, 0x28, 1, &full);
    return 0;
}

void check_current_memory(u8)
{
    const Space s = space();
    const u32 kb1 = s.kb1, kb2 = s.kb2, mb = s.mb();
    mt_printf("[Check Memory]\r\n");
    mt_printf(" > NAND1: %d KB free\r\n", static_cast<int>(kb1));
    mt_printf(" > NAND2: %d KB free\r\n", static_cast<int>(kb2));
    mt_printf(" > %d(%d) MB free\r\n\r\n", static_cast<int>(mb), static_cast<int>(mb & 0xFFFF));
    // The megabytes go out in two bytes, high byte first: 300 is sent as 1, 44. Higher bits are
    // dropped, which is why the line above also prints the value masked to 16 bits.
    const u8 ie[4] = {1, 2, static_cast<u8>(mb >> 8), static_cast<u8>(mb)};
    send_kalip_msg(g_call_id[0], 0x27, sizeof ie, ie, str_kesp_ipaddr);
}

// Can only switch the LED on; with room on either volume it leaves the LED as it was.
void flash_mem_full_check()
{
    const u32 kb1 = RUMO_DiskFreeSize("/mnt/nand1/msg");
    const u32 kb2 = RUMO_DiskFreeSize("/mnt/nand2");
    mt_printf("> flash_mem_full_check: dsize1 = %ld, dsize2 = %d\r\n", static_cast<long>(kb1),
              static_cast<int>(kb2));
    if (store_volume_full(kb1) && store_volume_full(kb2)) {
        mt_printf("> flash_mem_full_check: MEM FULL LED --> ON!\r\n");
        memory_led_control(1);
    }
}
