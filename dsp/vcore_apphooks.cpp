// DSP events that go to the application's hooks: voice data, the link
// state and, where the program's channels wait for it, the play-buffer drain.
#include "dsp/vdl_hooks.h"
#include "dsp/vdl_priv.h"
#include "vmb_profile.h"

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
#if VMB_PROFILE_DSP_DRAIN_HOOK
    if (fc == 0x9406) {
        mm_drainBufInd(ch->uiConnId);
        return true;
    }
#endif
    return false;
}
