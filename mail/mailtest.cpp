// The console's mail test: copies of one test mail, towards the test
// servers that the MAILTEST_* settings name (none built in).
#include "mail/smtp.h"

#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "runtime/config.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

namespace {
// Queues copies of one made-up voice message for a mail test from the console. orz_smtp_test fills
// an entry on its own stack from fixed values and, through text_setting, from the settings, then
// hands it to voice_message_queue again and again. Without a usable server address nothing is
// queued; other settings may be missing and leave their field empty.
void text_setting(const char *name, char *out, u32 size)
{
    char v[CONFIG_TEXT_MAX + 1];
    out[0] = 0;
    if (ConfigGetParam(name, v, sizeof v) != CONFIG_OK || size == 0)
        return;
    // As much of the value as fits.
    const size_t n = strnlen(v, size - 1);
    std::memcpy(out, v, n);
    out[n] = 0;
}
} // namespace

void orz_smtp_test(u16 msg_no, u8 security, u8 attach, u32 iterations, const char *auth)
{
    mt_printf(">TLS TEST!! security[%d], msg[%d], flag[%d], iter[%d]\r\n", security, msg_no, attach, int(iterations));
    const bool tls = security != 0;
    char server[CONFIG_TEXT_MAX + 1];
    text_setting(tls ? "MAILTEST_TLS_SERVER" : "MAILTEST_SERVER", server, sizeof server);
    in_addr a {};
    // Only a dotted IPv4 address is taken, as inet_pton resolves no host names.
    if (!server[0] || inet_pton(AF_INET, server, &a) != 1) {
        mt_printf("smtp> mail test: no test server set (%s)\r\n", tls ? "MAILTEST_TLS_SERVER" : "MAILTEST_SERVER");
        return;
    }
    vm_q_msg e;
    std::memset(static_cast<void *>(&e), 0, sizeof e);
    e.hSocket = -1;
    // Set to -1 because smtp_CloseFile would take the zero left by memset for an open descriptor.
    e.mfile.usr.fd = -1;
    e.mfile.pre.fd = -1;
    e.minfo.msg_no = msg_no;
    e.minfo.ch = 0;
    e.minfo.attach = attach ? 1 : 0;
    e.minfo.inbound = 1;
    e.sta.callee = 0x000001A3;
    e.sta.caller = 0x00000119;
    e.sta.pcallee = 4;
    e.date = {10, 11, 11, 3};
    e.time = {11, 8, 8};
    std::strcpy(e.gmt.sign, "+");
    std::strcpy(e.gmt.hh, "00");
    std::strcpy(e.gmt.mm, "09");
    if (auth)
        std::snprintf(e.addr.passwd, sizeof e.addr.passwd, "%s", auth);
    text_setting("MAILTEST_MODEL", e.addr.system, sizeof e.addr.system);
    text_setting(tls ? "MAILTEST_TLS_TO" : "MAILTEST_TO", e.addr.to, sizeof e.addr.to);
    text_setting(tls ? "MAILTEST_TLS_USER" : "MAILTEST_USER", e.addr.usr_id, sizeof e.addr.usr_id);
    text_setting("MAILTEST_SENDER", e.snd.addr, sizeof e.snd.addr);
    // The domain is what follows the at sign. A sender without one is blanked, and the domain
    // stays empty.
    if (const char *at = std::strchr(e.snd.addr, '@'))
        std::snprintf(e.snd.domain, sizeof e.snd.domain, "%s", at + 1);
    else
        e.snd.addr[0] = 0;
    e.security = tls ? 2 : 0;
    e.server.sin_family = AF_INET;
    e.server.sin_port = htons(tls ? 587 : 25);
    e.server.sin_addr = a;
    // 0 counts as 1 and anything above 9 as 9, so a test tries to queue 200 to 1800 copies. A copy
    // that is refused is traced and the loop goes on.
    const u32 n = iterations == 0 ? 1 : iterations > 9 ? 9 : iterations;
    for (u32 i = 0; i < 200 * n; i++)
        if (voice_message_queue(e) < 0)
            mt_printf("\r\n%06ld smtp-h%02d> voice message queueing failed!! : queue full \r\n", smtp_ticks(), 0);
}
