// Voice-file export for the web pages.
#include "web/voicefile.h"

int ORZ_SystemGreetingDlProcess(const char *name)
{
    // Greeting packs are not built by this build yet: the download fails.
    (void)name;
    return 0;
}

int ORZ_IndPptMsgProcess(int, const char *, const char *)
{
    // Voice-file import is not part of this build yet: the upload fails.
    return 0;
}

int ORZ_IndSgMsgProcess(int, const char *, const char *)
{
    return 0;
}

int ORZ_SystemGreetingUpProcess(int, const char *)
{
    return 0;
}
