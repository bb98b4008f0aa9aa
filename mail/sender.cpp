// Sender address of voice-mail e-mails: the default of the setting
// "SMTP_SENDER", the call server's order 0xAE and the call-id set's element.
#include "mail/mail.h"

#include <cstdio>
#include <cstring>

#include "control/kalipmsg.h"
#include "mail/smtp_trace.h"
#include "runtime/config.h"

const char MAIL_DEFAULT_SENDER[] = "voicemail@vmboard.local";
const char MAIL_DEFAULT_DOMAIN[] = "vmboard.local";

namespace {
// The text after the first at sign of what fits the globals.
void take_sender(const char *text, size_t n)
{
    if (n > sizeof g_sndemail - 1)
        n = sizeof g_sndemail - 1;
    std::memcpy(g_sndemail, text, n);
    g_sndemail[n] = '\0';
    const char *at = static_cast<const char *>(std::memchr(g_sndemail, '@', n));
    std::snprintf(g_domain_name, sizeof g_domain_name, "%s", at ? at + 1 : "");
}
} // namespace

void mail_set_default_sender()
{
    char v[CONFIG_TEXT_MAX + 1];
    if (ConfigGetParam("SMTP_SENDER", v, sizeof v) == CONFIG_OK && std::strchr(v, '@') && v[0] != '@') {
        take_sender(v, std::strlen(v));
        return;
    }
    std::snprintf(g_sndemail, sizeof g_sndemail, "%s", MAIL_DEFAULT_SENDER);
    std::snprintf(g_domain_name, sizeof g_domain_name, "%s", MAIL_DEFAULT_DOMAIN);
}

int mail_set_sender(const u8 *value, u32 length)
{
    if (!value || length == 0 || value[0] == 0) {
        mail_set_default_sender();
        return 0;
    }
    // Up to the first NUL or the whole value: a value sent without NUL
    // keeps its last character.
    const u8 *nul = static_cast<const u8 *>(std::memchr(value, 0, length));
    const u32 n = nul ? u32(nul - value) : length;
    if (!std::memchr(value, '@', n)) {
        mail_set_default_sender();
        return 0;
    }
    take_sender(reinterpret_cast<const char *>(value), n);
    return 1;
}

void rumo_ums_change_sender_addr(u8, u8 *order)
{
    const u16 len = static_cast<u16>((order[1] << 8) | order[2]);
    const u16 span = len >= 2 ? u16(len - 2) : 0;
    const u8 *ie = search_ie(order + 3, KLP_MAIL_IE_SENDER, span);
    if (!ie)
        mail_set_default_sender();
    else
        mail_set_sender(ie + 2, kalip_ie_value_len(order + 3, span, ie));
    SMTP_T1("%06ld change> sender e-mail addr[%s], domain_name[%s]\r\n", smtp_ticks(), g_sndemail, g_domain_name);
}
