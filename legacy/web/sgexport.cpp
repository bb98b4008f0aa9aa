// The greeting packs the older build exports: types 1 to 3.
#include "web/voicefile.h"

int ORZ_SystemGreetingDlProcess(const char *name)
{
    const int t = sg_pack_type(name, 3);
    return t ? sg_pack_build(name, t) : 0;
}
