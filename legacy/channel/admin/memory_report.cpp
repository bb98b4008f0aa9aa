// The older program's free-memory reports: one figure from the usable
// kilobytes of both volumes, where any kilobyte short of a megabyte counts
// as one.
#include "channel/admin/storage.h"

#include "channel/channel.h"
#include "control/callid.h"
#include "control/kalipmsg.h"
#include "control/startup.h"
#include "runtime/print.h"

namespace {
u32 megabytes(u32 kb) { return kb == 0 ? 0 : kb < 1024 ? 1 : kb / 1024; }
} // namespace

void display_current_memory()
{
    const u32 kb = store_usable_kb(0) + store_usable_kb(1);
    mt_printf("[Memory]\r\n");
    mt_printf("%ld MB free\r\n\r\n", static_cast<long>(megabytes(kb)));
}

void check_current_memory(u8)
{
    const u32 kb1 = store_usable_kb(0), kb2 = store_usable_kb(1), mb = megabytes(kb1 + kb2);
    mt_printf("[Check Memory]\r\n");
    mt_printf("NAND1: %d KB free\r\n", static_cast<int>(kb1));
    mt_printf("NAND2: %d KB free\r\n", static_cast<int>(kb2));
    mt_printf("%d(%d) MB free\r\n\r\n", static_cast<int>(mb), static_cast<int>(mb & 0xFFFF));
    const u8 ie[4] = {1, 2, static_cast<u8>(mb >> 8), static_cast<u8>(mb)};
    send_kalip_msg(call_id(0), KLP_EVT_FREE_MEMORY, sizeof ie, ie, str_kesp_ipaddr);
}
