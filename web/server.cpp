// Web server start.
#include "web/web.h"

u8 g_bDownloading;

int HttpWebserverStart()
{
    // The management pages are not served by this build yet.
    return -1;
}
