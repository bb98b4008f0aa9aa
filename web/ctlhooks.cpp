/*
 * Picks the upgrade thread to start and maps FTPClientStart's 1 to the caller's 0.
 */
#include "web/ctlhooks.h"

#include "runtime/thread.h"
#include "web/web.h"

int web_DownloadStart(u8 method)
{
    if (method == 2)
        return FTPClientStart() == 1 ? 0 : -1;
    static pthread_t g_tidDownThread;
    return vm_ThreadStart(&g_tidDownThread, "_RomDownFromKesp", _RomDownFromKesp, nullptr, 0, true);
}
