// The free-memory reports of the console and of order 0x27: the texts are
// the program's profile, the megabytes its own rule (memory_own.cpp).
#include "channel/admin/storage.h"

#include "channel/channel.h"
#include "control/callid.h"
#include "control/kalipmsg.h"
#include "control/startup.h"
#include "runtime/print.h"
#include "vmb_profile.h"

void display_current_memory()
{
    // Both volumes are read once up front, so the per-volume lines and the total come from the
    // same figures.
    const u32 kb[2] = {store_usable_kb(0), store_usable_kb(1)};
    mt_printf("%s\r\n", VMB_PROFILE_MEMORY_TITLE);
    if (VMB_PROFILE_MEMORY_PER_VOLUME)
        for (int v = 0; v < 2; v++) {
            mt_printf(" > %s NAND : %ld MB free\r\n", v ? "2nd" : "1st", static_cast<long>(kb[v] / 1024));
            // The kilobyte line is left out for a volume with nothing usable.
            if (kb[v])
                mt_printf("              %ld KB free\r\n", static_cast<long>(kb[v]));
        }
    // The format comes from the profile and must take exactly one long.
    mt_printf(VMB_PROFILE_MEMORY_TOTAL, static_cast<long>(store_free_mb(kb[0], kb[1])));
}

void check_current_memory(u8)
{
    const u32 kb1 = store_usable_kb(0), kb2 = store_usable_kb(1), mb = store_free_mb(kb1, kb2);
    mt_printf("[Check Memory]\r\n");
    // The lead is joined to the format at compile time, so it must be a string literal, and a
    // percent sign in it would count as formatting.
    mt_printf(VMB_PROFILE_MEMORY_LINE_LEAD "NAND1: %d KB free\r\n", static_cast<int>(kb1));
    mt_printf(VMB_PROFILE_MEMORY_LINE_LEAD "NAND2: %d KB free\r\n", static_cast<int>(kb2));
    mt_printf(VMB_PROFILE_MEMORY_LINE_LEAD "%d(%d) MB free\r\n\r\n", static_cast<int>(mb),
              static_cast<int>(mb & 0xFFFF));
    // The last two bytes hold the low 16 bits of the megabytes, high byte first: 1000 becomes 3,
    // 232.
    const u8 ie[4] = {1, 2, static_cast<u8>(mb >> 8), static_cast<u8>(mb)};
    send_kalip_msg(call_id(0), KLP_EVT_FREE_MEMORY, sizeof ie, ie, str_kesp_ipaddr);
}
