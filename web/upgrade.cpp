// The upgrade ordered by the call server over TFTP with block CRC: up to 10
// attempts, the pack installed by the engine, the upgrade reported done and
// the board rebooted into the new image.
#include "web/web.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/devices.h"
#include "runtime/benchtime.h"
#include "runtime/config.h"
#include "runtime/print.h"
#include "web/engine.h"
#include "web/http/http.h"
#include "web/tftp/tftp.h"

pthread_t g_tidDownThread;

namespace {

// The server of the build when the configuration names none.
constexpr const char FALLBACK_UPGRADE_SERVER[] = "10.10.10.1";
constexpr int TFTP_ATTEMPTS = 10;

u32 retry_seconds()
{
    // The bench may shorten the pause between attempts (VMB_TFTP_RETRY_S).
    static const u32 v = bench_shortened("VMB_TFTP_RETRY_S", 0, 30);
    return v;
}

bool get(const char *key, char *buf, u32 size)
{
    memset(buf, 0, size);
    return ConfigGetParam(key, buf, size) == CONFIG_OK && buf[0];
}

// A dotted IPv4 address that is neither 0 nor broadcast, in network order.
bool server_address(const char *text, u32 *out)
{
    in_addr a{};
    int parts = 0;
    for (const char *p = text; *p; ++p) {
        if (*p == '.')
            ++parts;
        else if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
    }
    if (parts != 3 || inet_pton(AF_INET, text, &a) != 1 || a.s_addr == 0 || a.s_addr == 0xFFFFFFFFu)
        return false;
    *out = a.s_addr;
    return true;
}

// The stored name "ZQ<name>____,rom" must be an image name of one component.
bool stored_name(const char *file, char *out, size_t size)
{
    if (strlen(file) >= 64)
        return false;
    for (const char *p = file; *p; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '.' && *p != '_' && *p != '-')
            return false;
    snprintf(out, size, "ZQ%s____,rom", file);
    return _HttpFileNameCompare(out, "??72K*") == 1;
}

void reset_upgrade_keys()
{
    ConfigSetParam("UPGRADE", "NO");
    ConfigSetParam("UPGR_METHOD", "");
    ConfigSetParam("UPGR_MODE", "");
    ConfigSetParam("UPGR_SERV", "");
    ConfigSetParam("UPGR_FILENAME", "");
    ConfigCommit();
}

// Without a reboot the thread gives the watchdog back to the main loop.
void *end_without_reboot()
{
    watchdog_enable();
    return nullptr;
}

}

i32 _DownloadImageToFlashWithCRC(u32 server, const char *file)
{
    char name[96];
    if (!stored_name(file, name, sizeof name))
        return -1;
    if (!_DownloadInitialize("TFTP", name, 0))
        return 0;
    TftpTransfer *t = TftpOpen(server, file);
    if (!t) {
        _DownloadTerminate();
        return 0;
    }
    i32 result = 0;
    // The blocks gather in the download buffer and go to the file 64 KB at
    // a time, as the other downloads' pieces do; a short block is the last.
    // A transfer of whole blocks ends with an empty one: what is still
    // gathered is written before the close.
    while (__atomic_load_n(&g_bDownloading, __ATOMIC_ACQUIRE)) {
        const int n = TftpReadWithCRC(t, g_poData, 2048);
        if (n <= 0) {
            if (g_dwBytesReadIntoBuffer > 0)
                _DownloadProcessChunk(0, true);
            result = _DownloadTerminate();
            break;
        }
        _DownloadProcessChunk(u32(n), n < TFTP_BLOCK);
    }
    if (result == 1) {
        u8 rest[2048];
        TftpReadWithCRC(t, rest, sizeof rest);
        TftpUpgradeOK(t);
    }
    TftpClose(t);
    return result;
}

void *_RomDownFromKesp(void *)
{
    char mode[16], server[32], name[132];
    const bool fixed = get("UPGR_MODE", mode, sizeof mode) && strcmp(mode, "FIXED") == 0;
    if (fixed && get("UPGR_SERV", server, sizeof server)) {
        if (!get("UPGR_FILENAME", name, sizeof name))
            snprintf(name, sizeof name, "72K");
    } else {
        if (!fixed)
            mt_printf(">>> Start : _RomdDownFromKesp \r\n");
        if (!get("KESPIPADDRESS", server, sizeof server))
            snprintf(server, sizeof server, "%s", FALLBACK_UPGRADE_SERVER);
        snprintf(name, sizeof name, "72K");
    }
    mt_printf("from [KESP Address is %s] start!! \r\n", server);
    u32 address = 0;
    if (!server_address(server, &address)) {
        mt_printf("TFTP: server address [%s] refused\r\n", server);
        return end_without_reboot();
    }
    char stored[96];
    if (!stored_name(name, stored, sizeof stored)) {
        mt_printf("TFTP: file name [%s] refused\r\n", name);
        return end_without_reboot();
    }
    for (int attempt = 1; attempt <= TFTP_ATTEMPTS; ++attempt) {
        printf("TFTP: call _DownloadImageToFlashWithCRC... \n");
        const i32 r = _DownloadImageToFlashWithCRC(address, name);
        printf("TFTP: _DownloadImageToFlashWithCRC=%d \n", r);
        fflush(stdout);
        if (r == -2) {
            printf("TFTP: Invalid revision error! \n");
            fflush(stdout);
            g_bDownloading = 0;
            main_loop_ring();
            return end_without_reboot();
        }
        if (r == 1) {
            reset_upgrade_keys();
            g_bDownloading = 0;
            main_loop_ring();
            mt_printf(" Download complete!! %s \r\n", name);
            Secsleep(1);
            mt_printf("_RomDownFromKesp\r\n");
            watchdog_enable();
            reset_gw("_RomDownFromKesp 01");
        }
        mt_printf("TFTP: attempt %d of %d failed\r\n", attempt, TFTP_ATTEMPTS);
        if (attempt < TFTP_ATTEMPTS)
            Secsleep(retry_seconds());
    }
    if (_IsValidAppImage()) {
        reset_upgrade_keys();
        mt_printf("if(_IsValidAppImage())\r\n");
        watchdog_enable();
        reset_gw("_RomDownFromKesp 02");
    }
    return end_without_reboot();
}
