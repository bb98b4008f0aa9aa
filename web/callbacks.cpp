// Default callbacks of the web server: page variables from the board's
// settings, posted forms stored as settings with the web password, and an
// upload callback that takes nothing.
#include "web/http/http.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/mainloop.h"
#include "runtime/config.h"
#include "runtime/crc16.h"
#include "runtime/print.h"

namespace {

u16 password_check(const char *value)
{
    return EccCrc16(0, reinterpret_cast<const u8 *>(value), u32(strlen(value)));
}

}

int DefaultWebSubstCallback(HttpSubstVar *var)
{
    char *v = var->acValue;
    const size_t size = sizeof var->acValue;
    v[0] = 0;
    const char *name = var->pcName;
    char tmp[HTTP_VALUE_MAX];
    if (strcmp(name, ".PASSWORD") == 0) {
        if (ConfigGetParam("$PWVAL", tmp, sizeof tmp) == CONFIG_OK)
            snprintf(v, size, "Y");
    } else if (strncmp(name, "CFGPARAMNAME", 12) == 0) {
        if (ConfigGetParamName(u32(strtoul(name + 12, nullptr, 10)), tmp, sizeof tmp) != CONFIG_OK)
            tmp[0] = 0;
        snprintf(v, size, "%s", tmp);
    } else if (strcmp(name, "SYSUPTIME") == 0) {
        snprintf(v, size, "%s", sysupstring);
    } else if (strcmp(name, "IF0CONNSTATUS") == 0) {
        snprintf(v, size, "Up");
    } else if (strcmp(name, "SWREVISION") == 0) {
        snprintf(v, size, "%s - %s, %s", g_ascVersion, g_ascLastUpdateTime, g_ascLastUpdateDate);
    } else if (ConfigGetParam(name, tmp, sizeof tmp) == CONFIG_OK) {
        snprintf(v, size, "%s", tmp);
    }
    return 1;
}

int DefaultWebPostCallback(HttpSocket *slot, HttpPostVars *vars)
{
    (void)slot;
    int result = 0;
    snprintf(vars->acNextPage, sizeof vars->acNextPage, "index.htm");
    for (int i = 0; i < vars->iCount; ++i) {
        const char *name = vars->axVars[i].pcName;
        const char *value = vars->axVars[i].pcValue;
        if (strcmp(name, "REDIRECT") == 0 || strcmp(name, ".REDIRECT") == 0) {
            snprintf(vars->acNextPage, sizeof vars->acNextPage, "%s", value);
        } else if (strcmp(name, "NEWPASSWORD") == 0) {
            if (value[0]) {
                char text[16];
                snprintf(text, sizeof text, "%d", password_check(value));
                ConfigSetParam("$PWVAL", text);
                result = 3;
            } else {
                ConfigSetParam("$PWVAL", "");
                result = 4;
            }
            ConfigCommit();
            break;
        } else if (strcmp(name, ".PASSWORD") == 0) {
            char stored[30];
            if (ConfigGetParam("$PWVAL", stored, sizeof stored) == CONFIG_OK) {
                if (strtoul(stored, nullptr, 0) == password_check(value))
                    result = 1;
                else
                    http_trace("password did not match\r\n");
            }
        } else if (name[0] != '.') {
            ConfigSetParam(name, value);
        }
    }
    ConfigCommit();
    return result;
}

int DefaultWebFileUploadCallback(u32, u32, const char *, u8, const u8 *, u32)
{
    return 0;
}
