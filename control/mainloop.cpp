// The 10 ms main loop: every call-server order runs on this thread, at most
// one per tick, and the tick count is the time unit of the board's timers.
#include "control/mainloop.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/paths.h"
#include "control/devices.h"
#include "control/dispatch.h"
#include "control/registration.h"
#include "control/startup.h"
#include "control/upper.h"
#include "control/ptstack/msgq.h"
#include "runtime/config.h"
#include "runtime/print.h"
#include "vmb_profile.h"

u8 g_main;
u8 g_bDownloading;
u32 clear_rx_ch;
u8 g_main_msgq_recvbuf[1024];
i32 g_main_msgq_id[7] = {-1, -1, -1, -1, -1, -1, -1};
u8 g_oBoardIssue;
char sysupstring[50];

const char g_ascVersion[] = VMB_PROFILE_VERSION;
const char g_ascLastUpdateTime[] = VMB_PROFILE_BUILD_TIME;
const char g_ascLastUpdateDate[] = VMB_PROFILE_BUILD_DATE;
const char g_ascUtilName[] = "RUMO";
const char g_ascCompany[] = "Bremmark-QX";
const char g_ascRevDate[] = VMB_PROFILE_REV_DATE;

u32 vm_tick_ms()
{
    // The board always ticks at 10 ms; only the bench may shorten the tick,
    // so that registration retries and poll losses run in seconds.
    static const u32 ms = [] {
        if (board_root().empty())
            return 10u;
        const char *env = getenv("VMB_TICK_MS");
        if (!env || !*env)
            return 10u;
        char *end = nullptr;
        unsigned long v = strtoul(env, &end, 10);
        if (*end != '\0' || v < 1 || v > 10)
            return 10u;
        return static_cast<u32>(v);
    }();
    return ms;
}

void main_write_fallback_identity()
{
    if (g_bdhcp_mode) {
        ConfigSetParam("IF0DHCP", "FIXED");
        mt_printf("Dhcp mode changed : Fixed Mode\n");
        ConfigCommit();
        msleep(300);
    }

    struct Fallback {
        const char *key;
        const char *dflt;
        u32 value;
    } fb[3] = {
        {"IF0IPADDRESS", "10.10.10.246", 0},
        {"IF0IPGATEWAY", "10.10.10.1", 0},
        {"IF0IPNETMASK", "255.255.255.0", 0},
    };
    for (Fallback &f : fb) {
        char text[32] = {0};
        struct in_addr a {};
        if (ConfigGetParam(f.key, text, sizeof text) == 0 && inet_aton(text, &a) != 0)
            f.value = a.s_addr;
        if (f.value == 0)
            f.value = inet_addr(f.dflt);
    }
    SetLocalNetwork(fb[0].value, fb[2].value, fb[1].value);
    SetLocalServerIP(inet_addr(FALLBACK_SERVER_IP));
}

void message_service()
{
    if (g_watchdog)
        watchdog_pulse(0);

    if (ptMsgQReceive(g_main_msgq_id[APP_MAIN], g_main_msgq_recvbuf,
                      sizeof g_main_msgq_recvbuf) > 0) {
        process_kalip_msg(g_main_msgq_recvbuf);
        memset(g_main_msgq_recvbuf, 0, sizeof g_main_msgq_recvbuf);
    }

    time_cnt_interval++;

    // During a download only the call server's polls are served.
    if (!g_bDownloading) {
        if (g_bset_callid && g_bset_cadence)
            timed_service();
        else if (g_LinkStatus)
            process_registration();
        process_polling();
    }

    s1_led_control();

    // A recording whose volume filled up is stopped here, one channel a tick.
    if (clear_rx_ch > 7) {
        clear_rx_ch = 0;
        return;
    }
    if (g_ctlUpper.record_volume_check)
        g_ctlUpper.record_volume_check(static_cast<u8>(clear_rx_ch));
    clear_rx_ch++;
}

int exit_mainapp()
{
    mt_printf("\r\nexit main app...\r\n");
    g_main = 1;
    return watchdog_disable();
}
