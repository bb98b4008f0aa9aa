// The older build's poll supervision: a lost link reboots the board at
// once. The call server's polls are awaited for 10,000 ticks; the board's
// own polls go out only in remote mode, every 2,000 ticks up to 8,000, and
// the count of 10,000 without an answer reboots.
#include "control/registration.h"
#include "control/regstate.h"

#include "control/devices.h"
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
    if (reg_state().kesp_polls) {
        reg_state().kesp_polls++;
        if (reg_state().kesp_polls > KESP_POLL_LAST)
            poll_loss_reboot("process_polling(1)", 300);
        return;
    }
    if (!remote_mode() || !reg_state().cadence_set)
        return;
    reg_state().event_polls++;
    if (reg_state().event_polls % EVENT_POLL_STEP)
        return;
    if (reg_state().event_polls <= EVENT_POLL_LAST) {
        Polling_Event();
        return;
    }
    poll_loss_reboot("process_polling(2)", 800);
}
