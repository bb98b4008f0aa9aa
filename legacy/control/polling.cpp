// The older build's poll supervision: a lost link reboots the board at
// once. The call server's polls are awaited for 10,000 ticks; the board's
// own polls go out only in remote mode, every 2,000 ticks up to 8,000, and
// the count of 10,000 without an answer reboots.
#include "control/registration.h"

#include "control/devices.h"
#include "control/idleticks.h"
#include "control/startup.h"
#include "runtime/config.h"
#include "runtime/print.h"

namespace {

constexpr u16 KESP_POLL_LAST = 9999;
constexpr u16 EVENT_POLL_STEP = 2000;
constexpr u16 EVENT_POLL_LAST = 8000;

[[noreturn]] void poll_loss_reboot(const char *reason, u32 pause_ms)
{
    mt_printf("%s\r\n", reason);
    ConfigSetParam("RESETCAUSE", "33");
    ConfigCommit();
    msleep(pause_ms);
    reset_gw(reason);
}

} // namespace

void process_polling()
{
    if (g_wkesp_polling) {
        g_wkesp_polling++;
        if (g_wkesp_polling > KESP_POLL_LAST)
            poll_loss_reboot("process_polling(1)", 300);
        return;
    }
    if (!remote_mode() || !g_bset_cadence)
        return;
    g_wEventPolling++;
    if (g_wEventPolling % EVENT_POLL_STEP)
        return;
    if (g_wEventPolling <= EVENT_POLL_LAST) {
        Polling_Event();
        return;
    }
    poll_loss_reboot("process_polling(2)", 800);
}

u32 process_polling_due()
{
    if (g_wkesp_polling)
        return g_wkesp_polling >= KESP_POLL_LAST ? 1 : KESP_POLL_LAST + 1u - g_wkesp_polling;
    if (!remote_mode() || !g_bset_cadence)
        return TICKS_NONE;
    const u32 due = EVENT_POLL_STEP - g_wEventPolling % EVENT_POLL_STEP;
    // The count is 16 bits: its wrap breaks the rhythm.
    return ticks_min(due, 0x10000u - g_wEventPolling);
}

void process_polling_skip(u32 n)
{
    if (g_wkesp_polling)
        g_wkesp_polling = static_cast<u16>(g_wkesp_polling + n);
    else if (remote_mode() && g_bset_cadence)
        g_wEventPolling = static_cast<u16>(g_wEventPolling + n);
}
