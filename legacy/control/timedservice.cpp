// The older build's timed service: LEDs, the service switch every 20 ticks,
// the router-MAC watch every 120,000 ticks, DSP alarms and statistics
// every 67.
#include "control/devices.h"
#include "control/devstate.h"

#include <netinet/in.h>

#include <cstring>

#include "control/kalipmsg.h"
#include "control/startup.h"
#include "control/upper.h"
#include "runtime/print.h"
#include "runtime/rawframe.h"
#include "runtime/ticks.h"

u8 g_oRouterMacAddr[7];

namespace {

constexpr u32 kRouterWatchTicks = 120000;   // about 20 minutes
constexpr u32 kRouterWaitMs = 100;

// The ARP wait stalls the main loop: the hardware watchdog is off for it,
// and on afterwards whether or not it was before.
void watch_router_mac()
{
    watchdog_disable();
    u8 mac[7] = {};
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = router_ip();
    const int rc = gethwaddress(0, &target, mac, XARP_WAIT, kRouterWaitMs);
    if (rc != 0) {
        mt_printf("\r\n%06ld M> timed service - failed to gethwaddress [%d]\r\n", static_cast<long>(timer_ticks()),
                  rc);
    } else if (std::memcmp(mac, g_oRouterMacAddr, 6) != 0) {
        std::memcpy(g_oRouterMacAddr, mac, 6);
        mt_printf("\r\n%06ld M> timed service - rt mac changed [%02x:%02x:%02x:%02x:%02x:%02x]\r\n",
                  static_cast<long>(timer_ticks()), mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    }
    watchdog_enable();
}

} // namespace

void timed_service()
{
    timed_led_service();

    if (second_ticks() % 20 == 0) {
        u8 sw = read_svc_switch();
        if (sw != dev_state().svc_switch) {
            dev_state().svc_switch = sw;
            orz_send_event_to_kesp(0, 0x07, 1, &dev_state().svc_switch);
        }
    }

    if (router_ip() != 0 && second_ticks() % kRouterWatchTicks == 0)
        watch_router_mac();

    if (second_ticks() % 67 == 0) {
        if (g_ctlUpper.stat_service)
            g_ctlUpper.stat_service();
    }
}
