// The main build's page variables and posted forms: the DSP versions, the
// LLDP and LAN link settings, and the settings pages applied on redirect.
#include "web/callbacks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "channel/dsp/query.h"
#include "control/devices.h"
#include "console/console.h"
#include "lldp/lldp.h"
#include "runtime/config.h"
#include "runtime/phy.h"
#include "runtime/print.h"

u32 g_bAutoNegoWr;
u32 g_bFullWr;
u32 g_b100MBWr;
u8 g_ucLLDP;
u8 g_ucLLDPMED;

namespace {
void copy(char *out, size_t size, const char *text)
{
    snprintf(out, size, "%s", text);
}
} // namespace

int mnt_ConfigSetParam(const char *name, const char *value)
{
    mt_printf("mnt_ConfigSetParam : %s (%s) \r\n", name, value);
    if (strcmp(name, "REDIRECT") != 0)
        return 0;
    mt_printf("--------- end-of-write!!! \n\r");
    if (strcmp(value, "lanset.htm") == 0) {
        u32 autoneg = 0, full = 0, fast = 0;
        RdPsysLinkSet(1, &autoneg, &full, &fast);
        mt_printf("g_bAutoNegoWr : %d, g_bFullWr : %d, g_b100MBWr : %d \r\n", int(g_bAutoNegoWr),
                  int(g_bFullWr), int(g_b100MBWr));
        mt_printf("bAuto : %d, bFull : %d, b100Mbps : %d \r\n", int(autoneg), int(full), int(fast));
        if (g_bAutoNegoWr == autoneg && g_bFullWr == full && g_b100MBWr == fast)
            return 0;
        if (g_bAutoNegoWr)
            mnt_EthAutoLink(1);
        else
            mnt_EthSetupLink(1, i32(g_bFullWr), i32(g_b100MBWr));
    } else if (strcmp(value, "lldp_conf.htm") == 0) {
        if (!g_ucLLDP)
            g_ucLLDPMED = 0;
        ConfigSetParam("LLDP_CTRL_LAN1", g_ucLLDP ? "1" : "0");
        ConfigSetParam("LLDP_MEDCTRL_LAN1", g_ucLLDPMED ? "1" : "0");
        ConfigCommit();
        if (!g_ucLLDPEnable && g_ucLLDP) {
            LLDPService();
        } else {
            g_ucLLDPEnable = g_ucLLDP;
            g_ucLLDPMEDEnable = g_ucLLDPMED;
        }
    }
    return 0;
}

int DefaultWebSubstCallback(HttpSubstVar *var)
{
    char *v = var->acValue;
    const size_t size = sizeof var->acValue;
    v[0] = 0;
    const char *name = var->pcName;
    u32 autoneg = 0, full = 0, fast = 0;
    if (web_subst_common(name, v, size)) {
    } else if (strcmp(name, "MSPVER") == 0) {
        copy(v, size, g_ascMSPCode[0] ? g_ascMSPCode : "N/A");
    } else if (strcmp(name, "SPUVER") == 0) {
        copy(v, size, g_ascSPUCode[0] ? g_ascSPUCode : "N/A");
    } else if (strcmp(name, "LLDP_CTRL_LAN1") == 0) {
        snprintf(v, size, "%d", g_ucLLDPEnable);
    } else if (strcmp(name, "LLDP_MEDCTRL_LAN1") == 0) {
        snprintf(v, size, "%d", g_ucLLDPMEDEnable);
    } else if (strncmp(name, "LLDP", 4) == 0) {
        char text[128];
        get_lldp_http_value(text, name);
        text[sizeof text - 1] = 0;
        copy(v, size, text);
    } else if (strcmp(name, "LAN1_AUTONEGO") == 0) {
        RdPsysLinkSet(1, &autoneg, &full, &fast);
        copy(v, size, autoneg ? "ENABLED" : "DISABLED");
    } else if (strcmp(name, "LAN1_SPEED") == 0) {
        RdPsysLinkSet(1, &autoneg, &full, &fast);
        copy(v, size, fast ? "100MBPS" : "10MBPS");
    } else if (strcmp(name, "LAN1_MODE") == 0) {
        RdPsysLinkSet(1, &autoneg, &full, &fast);
        copy(v, size, full ? "FULL" : "HALF");
    } else {
        web_subst_setting(name, v, size);
    }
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
            if (name[0] == 'R')
                mnt_ConfigSetParam(name, value);
        } else if (strcmp(name, "NEWPASSWORD") == 0) {
            result = web_set_password(value);
            break;
        } else if (strcmp(name, ".PASSWORD") == 0) {
            result = web_check_password(value, result);
        } else if (strcmp(name, "RESET") == 0) {
            ConfigSetParam("UPGRADE", "NO");
            ConfigCommit();
            http_trace("DefaultWebPostCallback\r\n");
            watchdog_enable();
            reset_gw("Web Reset Button");
        } else if (strcmp(name, "LOGVIEW") == 0) {
            http_trace("LOGVIEW \r\n");
            result = LogView(slot, vars);
            ConfigCommit();
            return result;
        } else if (strcmp(name, "SGDELLIST") == 0) {
            result = sg_del_process(slot, vars);
        } else if (strcmp(name, "DEL_PPTS") == 0) {
            result = ppt_del_process(slot, vars);
        } else if (strcmp(name, "LLDP_CTRL_LAN1") == 0) {
            g_ucLLDP = u8(atoi(value));
        } else if (strcmp(name, "LLDP_MEDCTRL_LAN1") == 0) {
            g_ucLLDPMED = u8(atoi(value));
        } else if (strcmp(name, "LAN1_AUTONEGO") == 0) {
            g_bAutoNegoWr = strcmp(value, "ENABLED") == 0;
        } else if (strcmp(name, "LAN1_SPEED") == 0) {
            g_b100MBWr = strcmp(value, "100MBPS") == 0;
        } else if (strcmp(name, "LAN1_MODE") == 0) {
            g_bFullWr = strcmp(value, "FULL") == 0;
        } else if (name[0] != '.') {
            web_store_setting(name, value);
        }
    }
    ConfigCommit();
    return result;
}

