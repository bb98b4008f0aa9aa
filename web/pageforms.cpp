// The page variables and posted forms that both builds share; what a build
// adds is in its web/pagevars.cpp.
#include "web/callbacks.h"

#include <cstdio>
#include <cstring>

#include "control/devices.h"
#include "runtime/config.h"
#include "runtime/print.h"

// Fills in page variables and works through posted forms. A variable is offered to the common
// lookup, then to the build's own, and last to the settings. A posted form is handled field by
// field in the order sent, so earlier fields can affect later ones, and the configuration is
// committed before returning.
int DefaultWebSubstCallback(HttpSubstVar *var)
{
    char *v = var->acValue;
    const size_t size = sizeof var->acValue;
    v[0] = 0;
    const char *name = var->pcName;
    if (!web_subst_common(name, v, size) && !web_subst_own(name, v, size))
        web_subst_setting(name, v, size);
    return 1;
}

int DefaultWebPostCallback(HttpSocket *slot, HttpPostVars *vars)
{
    int result = 0;
    snprintf(vars->acNextPage, sizeof vars->acNextPage, "index.htm");
    for (int i = 0; i < vars->iCount; ++i) {
        const char *name = vars->axVars[i].pcName;
        const char *value = vars->axVars[i].pcValue;
        if (strcmp(name, "REDIRECT") == 0 || strcmp(name, ".REDIRECT") == 0) {
            snprintf(vars->acNextPage, sizeof vars->acNextPage, "%s", value);
            web_redirect_own(name, value);
        } else if (strcmp(name, "NEWPASSWORD") == 0) {
            result = web_set_password(value);
            // The fields after a new password are ignored, but the commit below still runs.
            break;
        } else if (strcmp(name, ".PASSWORD") == 0) {
            // Gets the result so far, so its place among the fields matters.
            result = web_check_password(value, result);
        } else if (strcmp(name, "RESET") == 0) {
            ConfigSetParam("UPGRADE", "NO");
            // Committed here because the reset may not let the loop reach the final commit.
            ConfigCommit();
            http_trace("DefaultWebPostCallback\r\n");
            watchdog_enable();
            reset_gw("Web Reset Button");
        } else if (strcmp(name, "LOGVIEW") == 0) {
            http_trace("LOGVIEW \r\n");
            result = LogView(slot, vars);
            ConfigCommit();
            // Ends the form at once: later fields are not stored.
            return result;
        } else if (strcmp(name, "SGDELLIST") == 0) {
            result = sg_del_process(slot, vars);
        } else if (strcmp(name, "DEL_PPTS") == 0) {
            result = ppt_del_process(slot, vars);
        } else if (web_post_own(name, value)) {
        } else if (name[0] != '.') {
            // Reached only by names that nothing above claimed; a leading dot keeps a field out of
            // the settings.
            web_store_setting(name, value);
        }
    }
    ConfigCommit();
    return result;
}
