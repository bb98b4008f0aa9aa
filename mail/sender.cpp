// Sender address of voice-mail e-mails and the mail orders.
#include "mail/mail.h"

#include <cstdio>
#include <cstring>

#include "control/kalipmsg.h"

const char MAIL_DEFAULT_SENDER[] = "voicemail@vmboard.local";
const char MAIL_DEFAULT_DOMAIN[] = "vmboard.local";

void mail_set_default_sender()
{
    snprintf(g_sndemail, sizeof g_sndemail, "%s", MAIL_DEFAULT_SENDER);
    snprintf(g_domain_name, sizeof g_domain_name, "%s", MAIL_DEFAULT_DOMAIN);
}

int mail_set_sender(const u8 *value, u32 length)
{
    if (!value || length == 0 || value[0] == 0) {
        mail_set_default_sender();
        return 0;
    }
    // Up to the first NUL or the whole value; a value without NUL loses its
    // last character to the terminator.
    u32 n = 0;
    while (n < length && value[n] != 0)
        n++;
    if (n == length)
        n--;
    if (n > sizeof g_sndemail - 1)
        n = sizeof g_sndemail - 1;
    memcpy(g_sndemail, value, n);
    g_sndemail[n] = '\0';
    const char *at = static_cast<const char *>(memchr(g_sndemail, '@', n));
    if (!at) {
        mail_set_default_sender();
        return 0;
    }
    snprintf(g_domain_name, sizeof g_domain_name, "%s", at + 1);
    return 1;
}

void rumo_ums_send_msg(u8, u8 *) {}

void rumo_ums_change_sender_addr(u8, u8 *order)
{
    const u16 len = static_cast<u16>((order[1] << 8) | order[2]);
    const u8 *ie = search_ie(order + 3, 17, len);
    if (!ie) {
        mail_set_default_sender();
        return;
    }
    mail_set_sender(ie + 2, kalip_ie_value_len(order + 3, len, ie));
}
