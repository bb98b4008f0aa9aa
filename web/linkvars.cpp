// Link and LLDP page variables of the main build, and the redirects that
// apply them.
#include "web/linkvars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "lldp/lldp.h"
#include "runtime/config.h"
#include "runtime/phy.h"
#include "runtime/print.h"

// Posted LAN and LLDP settings, applied by the "lanset.htm" and
// "lldp_conf.htm" redirects.
static u32 g_bAutoNegoWr;
// The posted values stay here between calls, zero at start. Nothing in these functions loads them
// from the current link or agent state.
static u32 g_bFullWr;
static u32 g_b100MBWr;
static u8 g_ucLLDP;
static u8 g_ucLLDPMED;

int web_link_get(const char *name, char *v, size_t size)
{
    u32 autoneg = 0, full = 0, fast = 0;
    if (strcmp(name, "LLDP_CTRL_LAN1") == 0) {
        snprintf(v, size, "%d", lldp_enabled());
    } else if (strcmp(name, "LLDP_MEDCTRL_LAN1") == 0) {
        snprintf(v, size, "%d", lldp_med_enabled());
    } else if (strncmp(name, "LLDP", 4) == 0) {
        // This branch takes every other name that begins with LLDP, so the two exact names must be
        // tested before it. It reports the name as handled whatever text comes back.
        char text[128];
        get_lldp_http_value(text, name);
        // Bounds the text to the array before %s reads it.
        text[sizeof text - 1] = 0;
        snprintf(v, size, "%s", text);
    } else if (strcmp(name, "LAN1_AUTONEGO") == 0) {
        RdPsysLinkSet(1, &autoneg, &full, &fast);
        snprintf(v, size, "%s", autoneg ? "ENABLED" : "DISABLED");
    } else if (strcmp(name, "LAN1_SPEED") == 0) {
        RdPsysLinkSet(1, &autoneg, &full, &fast);
        snprintf(v, size, "%s", fast ? "100MBPS" : "10MBPS");
    } else if (strcmp(name, "LAN1_MODE") == 0) {
        RdPsysLinkSet(1, &autoneg, &full, &fast);
        snprintf(v, size, "%s", full ? "FULL" : "HALF");
    } else {
        return 0;
    }
    return 1;
}

// Only stores the value; nothing changes until mnt_ConfigSetParam gets the matching redirect, so
// the settings must be posted before it. The link values match exact, case-sensitive text:
// "100MBPS" gives 1, anything else 0.
int web_link_post(const char *name, const char *value)
{
    if (strcmp(name, "LLDP_CTRL_LAN1") == 0)
        g_ucLLDP = u8(atoi(value));
    else if (strcmp(name, "LLDP_MEDCTRL_LAN1") == 0)
        g_ucLLDPMED = u8(atoi(value));
    else if (strcmp(name, "LAN1_AUTONEGO") == 0)
        g_bAutoNegoWr = strcmp(value, "ENABLED") == 0;
    else if (strcmp(name, "LAN1_SPEED") == 0)
        g_b100MBWr = strcmp(value, "100MBPS") == 0;
    else if (strcmp(name, "LAN1_MODE") == 0)
        g_bFullWr = strcmp(value, "FULL") == 0;
    else
        return 0;
    return 1;
}

// Returns 0 on every path, so the result does not tell whether anything was applied.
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
        // The link is left alone only if all three values match. Posted 1, 0, 1 against a current
        // 1, 1, 1 still calls mnt_EthAutoLink, though duplex is not passed to it.
        if (g_bAutoNegoWr == autoneg && g_bFullWr == full && g_b100MBWr == fast)
            return 0;
        if (g_bAutoNegoWr)
            mnt_EthAutoLink(1);
        else
            mnt_EthSetupLink(1, i32(g_bFullWr), i32(g_b100MBWr));
    } else if (strcmp(value, "lldp_conf.htm") == 0) {
        // MED cannot stay on without LLDP: posted 0 and 1 are saved as "0" and "0".
        if (!g_ucLLDP)
            g_ucLLDPMED = 0;
        ConfigSetParam("LLDP_CTRL_LAN1", g_ucLLDP ? "1" : "0");
        ConfigSetParam("LLDP_MEDCTRL_LAN1", g_ucLLDPMED ? "1" : "0");
        ConfigCommit();
        // Only a change from off to on starts the service here; all other cases go through the
        // setters.
        if (!lldp_enabled() && g_ucLLDP) {
            LLDPService();
        } else {
            set_lldp_enabled(g_ucLLDP);
            set_lldp_med_enabled(g_ucLLDPMED);
        }
    }
    return 0;
}
