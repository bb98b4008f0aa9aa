// Voice-file export for the web pages.
#include "web/voicefile.h"

int ORZ_SystemGreetingDlProcess(const char *name)
{
    // Greeting packs are not built by this build yet: the download fails.
    (void)name;
    return 0;
}
