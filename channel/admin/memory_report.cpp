// The free-memory reports of the console and of order 0x27: whole
// megabytes per volume above the reserve. A file of its own, so that a build
// with other reports brings its own.
#include "channel/admin/storage.h"

#include "channel/channel.h"
#include "control/callid.h"
#include "control/kalipmsg.h"
#include "control/startup.h"
#include "runtime/print.h"

void display_current_memory()
{
    const u32 kb1 = store_usable_kb(0), kb2 = store_usable_kb(1), mb1 = kb1 / 1024, mb2 = kb2 / 1024;
    mt_printf("[Free Memory]\r\n");
    mt_printf(" > 1st NAND : %ld MB free\r\n", static_cast<long>(mb1));
    if (kb1)
        mt_printf("              %ld KB free\r\n", static_cast<long>(kb1));
    mt_printf(" > 2nd NAND : %ld MB free\r\n", static_cast<long>(mb2));
    if (kb2)
        mt_printf("              %ld KB free\r\n", static_cast<long>(kb2));
    mt_printf(" > Total    : %ld MB free\r\n\r\n", static_cast<long>(mb1 + mb2));
}

void check_current_memory(u8)
{
    const u32 kb1 = store_usable_kb(0), kb2 = store_usable_kb(1), mb = kb1 / 1024 + kb2 / 1024;
    mt_printf("[Check Memory]\r\n");
    mt_printf(" > NAND1: %d KB free\r\n", static_cast<int>(kb1));
    mt_printf(" > NAND2: %d KB free\r\n", static_cast<int>(kb2));
    mt_printf(" > %d(%d) MB free\r\n\r\n", static_cast<int>(mb), static_cast<int>(mb & 0xFFFF));
    const u8 ie[4] = {1, 2, static_cast<u8>(mb >> 8), static_cast<u8>(mb)};
    send_kalip_msg(call_id(0), KLP_EVT_FREE_MEMORY, sizeof ie, ie, str_kesp_ipaddr);
}
