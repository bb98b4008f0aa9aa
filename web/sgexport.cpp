// The greeting packs the program exports: one per greeting type it has.
#include "web/voicefile.h"

#include "vmb_profile.h"

int ORZ_SystemGreetingDlProcess(const char *name)
{
    const int t = sg_pack_type(name, VMB_PROFILE_GREETING_TYPES);
    return t ? sg_pack_build(name, t) : 0;
}
