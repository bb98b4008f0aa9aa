// Web server start.
#include "web/web.h"


int HttpWebserverStart()
{
    // The management pages are not served by this build yet.
    return -1;
}
