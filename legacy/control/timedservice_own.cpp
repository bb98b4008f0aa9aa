// The older build's own step of the timed service: the router-MAC watch
// every 120,000 ticks.
#include "control/devices.h"

#include <netinet/in.h>

#include <cstring>

#include "board/hotpath.h"
#include "control/idleticks.h"
#include "control/startup.h"
#include "runtime/print.h"
#include "runtime/rawframe.h"
#include "runtime/ticks.h"

u8 g_oRouterMacAddr[7];

namespace {

constexpr u32 kRouterWatchTicks = 120000;   // about 20 minutes
constexpr u32 kRouterWaitMs = 100;

// The ARP wait stalls the main loop: the hardware watchdog is off for it,
// and on afterwards whether or not it was before. Kept out of the tick's
// code pages: it runs once in 20 minutes.
[[gnu::cold, gnu::noinline]] void watch_router_mac()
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

VMB_TICK_PATH void timed_service_own()
{
    if (router_ip() != 0 && second_ticks() % kRouterWatchTicks == 0)
        watch_router_mac();
}

VMB_TICK_PATH u32 timed_service_own_due()
{
    return router_ip() != 0 ? ticks_to_residue(second_ticks(), kRouterWatchTicks, 0) : TICKS_NONE;
}
