// DSP events that go to the application's hooks: voice data and the link
// state. Nothing here drains the play buffer, so a drain indication is
// an event like any other.
#include "dsp/vdl_hooks.h"
#include "dsp/vdl_priv.h"

bool vcore_app_hook(SChnl *ch, u16 fc, u16 w8, SGtlMsg *msg)
{
    if (fc == 0x9402 || fc == 0x9403) {
        mm_fcdRxHandle(ch->uiConnId, msg);
        return true;
    }
    if (fc == 0x9333) {
        check_link_status(w8 != 0 ? 1 : 0);
        return true;
    }
    return false;
}
