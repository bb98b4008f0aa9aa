// The greeting packs the main build exports: types 1 to 6.
#include "web/voicefile.h"

int ORZ_SystemGreetingDlProcess(const char *name)
{
    const int t = sg_pack_type(name, 6);
    return t ? sg_pack_build(name, t) : 0;
}
