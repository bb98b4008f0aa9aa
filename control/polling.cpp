// Supervision of the polls both ways: the call server's polls of the board
// and the board's own event polls. What a loss does, and when each is one,
// is each program's own (control/polling_impl.h).
#include "control/registration.h"
#include "control/regstate.h"
#include "control/polling_impl.h"

#include "board/hotpath.h"
#include "control/devices.h"
#include "control/idleticks.h"
#include "control/startup.h"
#include "runtime/config.h"
#include "runtime/print.h"
#include "vmb_profile.h"

constexpr u16 EVENT_POLL_STEP = 2000;

namespace {
// Whether the board polls the call server itself now: once registered (in
// the older build in remote mode only).
VMB_TICK_PATH bool event_polls_on()
{
    return (!VMB_PROFILE_EVENT_POLLS_REMOTE_ONLY || remote_mode()) && reg_state().cadence_set;
}

// The reset after a lost link: the cause recorded, then the reboot, 300 ms
// after a loss on path 1, 800 ms on path 2.
[[noreturn]] void poll_loss_reset(int path)
{
    ConfigSetParam("RESETCAUSE", "33");
    ConfigCommit();
    msleep(path == 1 ? 300 : 800);
    reset_gw(path == 1 ? "process_polling(1)" : "process_polling(2)");
}

// A lost link resets the board at once, or after the main build's steps
// (discarded in the older build, which lacks them) say so.
void link_lost(int path)
{
    if constexpr (VMB_PROFILE_LINK_LOSS_STEPS) {
        if (!poll_link_lost(path))
            return;
    } else {
        mt_printf("process_polling(%d)\r\n", path);
    }
    poll_loss_reset(path);
}
} // namespace

VMB_TICK_PATH void process_polling()
{
    if (reg_state().kesp_polls) {
        reg_state().kesp_polls++;
        if (reg_state().kesp_polls >= KESP_POLL_LOSS)
            link_lost(1);
        return;
    }
    if (!event_polls_on())
        return;
    reg_state().event_polls++;
    if (reg_state().event_polls % EVENT_POLL_STEP)
        return;
    if (reg_state().event_polls < EVENT_POLL_LOSS) {
        Polling_Event();
        return;
    }
    link_lost(2);
}

VMB_TICK_PATH u32 process_polling_due()
{
    if (reg_state().kesp_polls)
        return reg_state().kesp_polls + 1u >= KESP_POLL_LOSS ? 1 : KESP_POLL_LOSS - reg_state().kesp_polls;
    if (!event_polls_on())
        return TICKS_NONE;
    const u32 due = EVENT_POLL_STEP - reg_state().event_polls % EVENT_POLL_STEP;
    // The count is 16 bits: its wrap breaks the rhythm.
    return ticks_min(due, 0x10000u - reg_state().event_polls);
}

VMB_TICK_PATH void process_polling_skip(u32 n)
{
    if (reg_state().kesp_polls)
        reg_state().kesp_polls = static_cast<u16>(reg_state().kesp_polls + n);
    else if (event_polls_on())
        reg_state().event_polls = static_cast<u16>(reg_state().event_polls + n);
}
