// Upgrade downloads ordered by the call server.
#include "web/web.h"

#include <cstdio>
#include <cstring>

#include "runtime/config.h"
#include "runtime/print.h"

pthread_t g_tidDownThread;

static bool _Get(const char *key, char *buf, u32 size)
{
    memset(buf, 0, size);
    return ConfigGetParam(key, buf, size) == 0 && buf[0];
}

void *_RomDownFromKesp(void *)
{
    char mode[16], server[32], name[132];
    const bool fixed = _Get("UPGR_MODE", mode, sizeof mode) && strcmp(mode, "FIXED") == 0;
    if (fixed && _Get("UPGR_SERV", server, sizeof server)) {
        if (!_Get("UPGR_FILENAME", name, sizeof name))
            snprintf(name, sizeof name, "72K");
    } else {
        if (!fixed)
            mt_printf(">>> Start : _RomdDownFromKesp \r\n");
        if (!_Get("KESPIPADDRESS", server, sizeof server))
            snprintf(server, sizeof server, "10.10.10.1");
        snprintf(name, sizeof name, "72K");
    }
    mt_printf("from [KESP Address is %s] start!! \r\n", server);
    // This build has no TFTP client: the download cannot run, and without
    // a valid image the thread ends without a reboot.
    mt_printf("TFTP: download of %s not available\r\n", name);
    return nullptr;
}

int FTPClientStart()
{
    // No FTP client in this build.
    mt_printf("FTP Client not available\r\n");
    return 0;
}
