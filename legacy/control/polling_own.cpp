// The older build's poll losses: a lost link reboots the board at once.
// The call server's polls are awaited for 10,000 ticks; the board's own
// polls go out only in remote mode, every 2,000 ticks up to 8,000, and the
// count of 10,000 without an answer reboots.
#include "control/polling_impl.h"

#include "control/registration.h"
#include "control/regstate.h"
#include "runtime/print.h"

const u16 KESP_POLL_LOSS = 10000;
const u16 EVENT_POLL_LOSS = 10000;

bool poll_link_lost(int path)
{
    mt_printf("process_polling(%d)\r\n", path);
    return true;
}
