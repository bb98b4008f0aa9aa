// What both builds' default web callbacks share: the password rules, the
// stored settings, the page variables shown alike, and an upload callback
// that takes nothing.
#include "web/callbacks.h"

#include "runtime/netif.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/devices.h"
#include "control/mainloop.h"
#include "control/startup.h"
#include "prompts/prompts.h"
#include "runtime/bootenv.h"
#include "runtime/config.h"
#include "runtime/print.h"
#include "runtime/pwhash.h"

namespace {
// Cuts the text to fit and always terminates it; the fixed format keeps percent signs in the text
// from being taken as directives.
void copy(char *out, size_t size, const char *text)
{
    snprintf(out, size, "%s", text);
}
}

// NEWPASSWORD: the new check value, or no password at all.
int web_set_password(const char *value)
{
    // An empty value clears the password and returns 4; a stored one returns 3 and a failure 0.
    if (!value[0]) {
        ConfigSetParam("$PWVAL", "");
        ConfigCommit();
        return 4;
    }
    char stored[WEBPW_TEXT_MAX];
    // Nothing has been stored at this point, so the old password stays valid.
    if (!webpw_make(value, stored)) {
        mt_printf("web password not set: no random bits\r\n");
        return 0;
    }
    ConfigSetParam("$PWVAL", stored);
    ConfigCommit();
    return 3;
}

// .PASSWORD: 1 when right; a right password of the older form is stored
// anew in the salted form.
int web_check_password(const char *value, int result)
{
    char stored[WEBPW_TEXT_MAX];
    // With no password stored, the answer is the caller's own default, as it is after a mismatch.
    if (ConfigGetParam("$PWVAL", stored, sizeof stored) != CONFIG_OK || !stored[0])
        return result;
    bool old_form = false;
    if (!webpw_check(value, stored, &old_form)) {
        http_trace("password did not match\r\n");
        return result;
    }
    // The salted form needs the plain password, which is at hand only during a login that matched.
    // If making or storing it fails, the old form stays and the login still counts.
    if (old_form) {
        char fresh[WEBPW_TEXT_MAX];
        if (webpw_make(value, fresh) && ConfigSetParam("$PWVAL", fresh) == CONFIG_OK)
            ConfigCommit();
    }
    return 1;
}

// Stores a posted setting; the network identity also in the boot
// environment, and only as dotted IPv4 addresses.
void web_store_setting(const char *name, const char *value)
{
    const bool ip = strcmp(name, "IF0IPADDRESS") == 0;
    const bool gw = strcmp(name, "IF0IPGATEWAY") == 0;
    const bool mask = strcmp(name, "IF0IPNETMASK") == 0;
    // Checked before anything is written, so a refused address reaches neither the settings nor
    // the boot environment.
    if ((ip || gw || mask) && !web_dotted_ipv4(value, mask)) {
        mt_printf("%s : [%s] refused, not a dotted IPv4 %s\r\n", name, value, mask ? "netmask" : "address");
        return;
    }
    // A setting that could not be stored is not copied to the boot environment either, which keeps
    // the two alike. Nothing here commits; that is left to the caller.
    if (ConfigSetParam(name, value) != CONFIG_OK)
        return;
    if (strcmp(name, "IF0DHCP") == 0) {
        if (strcmp(value, "DHCP") == 0) {
            // With DHCP the addresses are cleared to 0; any other value brings in the fallback
            // server address.
            SetLocalNetwork(0, 0, 0);
            SetLocalServerIP(0);
        } else {
            SetLocalServerIP(inet_addr(FALLBACK_SERVER_IP));
        }
    } else if (ip) {
        setbootenv("ipaddr", value);
        mt_printf("ipaddr : %s \n", value);
    } else if (gw) {
        setbootenv("gatewayip", value);
        mt_printf("gatewayip : %s \n", value);
    } else if (mask) {
        setbootenv("netmask", value);
        mt_printf("netmask : %s \n", value);
    }
}

bool web_dotted_ipv4(const char *text, bool netmask)
{
    u32 a;
    // The netmask test runs only after the text was parsed, because a has no value before that.
    return ipv4_inet_atoh(text, &a) && (!netmask || ipv4_is_netmask(a));
}


// Returns true when the name is known, even if nothing was written: v is left as it was when a
// setting cannot be read or is shown empty. The caller must therefore pass v already terminated.
bool web_subst_common(const char *name, char *v, size_t size)
{
    char tmp[HTTP_VALUE_MAX];
    if (strcmp(name, ".PASSWORD") == 0) {
        // The page learns only that the setting can be read; the stored check value is not shown.
        if (ConfigGetParam("$PWVAL", tmp, sizeof tmp) == CONFIG_OK)
            copy(v, size, "Y");
    } else if (strncmp(name, "CFGPARAMNAME", 12) == 0) {
        // The digits after the name are the index: "CFGPARAMNAME7" asks for parameter 7, and no
        // digits at all mean 0.
        if (ConfigGetParamName(u32(strtoul(name + 12, nullptr, 10)), tmp, sizeof tmp) == CONFIG_OK)
            copy(v, size, tmp);
    } else if (!strcmp(name, "APPSWVERSION") || !strcmp(name, "ROMAVERSION") || !strcmp(name, "ROMBVERSION") ||
               !strcmp(name, "ROMATYPE") || !strcmp(name, "ROMBTYPE") || !strcmp(name, "MAC")) {
        // Shown empty.
    } else if (strcmp(name, "SYSUPTIME") == 0) {
        copy(v, size, system_up_text());
    } else if (strcmp(name, "IF0CONNSTATUS") == 0) {
        copy(v, size, "Up");
    } else if (strcmp(name, "SWREVISION") == 0) {
        snprintf(v, size, "%s - %s, %s", g_ascVersion, g_ascLastUpdateTime, g_ascLastUpdateDate);
    } else if (strcmp(name, "BOOTVER") == 0) {
        char bv[256] = {};
        char key[] = "board_version";
        copy(v, size, getbootenv(key, bv, -1) == 0 ? bv : "N/A");
    } else if (strcmp(name, "BDISSUE") == 0) {
        snprintf(v, size, "%d", board_issue());
    } else if (strncmp(name, "PPT_VER", 7) == 0 && name[7] >= '0' && name[7] <= '5' && !name[8]) {
        // Exactly one digit from 0 to 5 gets here: "PPT_VER3" asks for set 3, while "PPT_VER12"
        // fails on its ninth character and ends up as an unknown name.
        char text[64] = {};
        get_prompt_version(u8(name[7] - '0'), text);
        copy(v, size, text);
    } else if (strncmp(name, "LANG_TYPE", 9) == 0 && name[9] >= '0' && name[9] <= '5' && !name[10]) {
        char text[64] = {};
        get_language_type(u8(name[9] - '0'), text);
        copy(v, size, text);
    } else {
        // Not a shared variable; the caller may look elsewhere, for instance with
        // web_subst_setting().
        return false;
    }
    return true;
}

// Leaves v untouched when the setting cannot be read, so the caller's initial text is what the
// page shows.
void web_subst_setting(const char *name, char *v, size_t size)
{
    char tmp[HTTP_VALUE_MAX];
    if (ConfigGetParam(name, tmp, sizeof tmp) == CONFIG_OK)
        copy(v, size, tmp);
}

// Every piece, the last included, gets 0 and its data is dropped.
int DefaultWebFileUploadCallback(u32, u32, const char *, u8, const u8 *, u32)
{
    return 0;
}
