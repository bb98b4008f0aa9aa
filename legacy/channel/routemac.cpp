// The destination MAC of a transmit connect that names none: the peer's
// own MAC on a direct network, else the router's, learned once and kept.
// Each resolution blocks for up to 100 ms with the watchdog off.
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

#include "channel/voicepath.h"
#include "control/callid.h"
#include "control/devices.h"
#include "control/startup.h"
#include "runtime/gpio.h"
#include "runtime/netident.h"
#include "runtime/print.h"
#include "runtime/rawframe.h"
#include "runtime/ticks.h"

namespace {

constexpr u32 kMs = 100;
constexpr u32 kDirect = 4, kViaRouter = 2;

bool same_net(u32 a, u32 net, u32 mask) { return mask != 0 && (a & mask) == (net & mask); }

bool direct(u32 a)
{
    if (same_net(a, own_ip(), own_netmask())) return true;
    if (remote_mode() || direct_send_mode() != 1) return false;
    return same_net(a, priv_ip(), priv_netmask()) || same_net(a, priv2_ip(), priv2_netmask());
}

int resolve(u32 a, u8 *mac, u32 mode)
{
    sockaddr_in t{};
    t.sin_family = AF_INET;
    t.sin_addr.s_addr = a;
    return gethwaddress(0, &t, mac, mode, kMs);
}

bool learned()
{
    static const u8 zero[6] = {};
    return std::memcmp(g_oRouterMacAddr, zero, 6) != 0;
}

// The router's MAC into mac and g_oRouterMacAddr, or the failure line.
void via_router(u32 a, u8 *mac, const char *which)
{
    if (learned()) {
        std::memcpy(mac, g_oRouterMacAddr, 6);
        return;
    }
    u8 m[6];
    const int r = resolve(router_ip() ? router_ip() : a, m, kViaRouter);
    if (r == 0) {
        std::memcpy(mac, m, 6);
        std::memcpy(g_oRouterMacAddr, m, 6);
    } else {
        mt_printf("\r\n%06ld F> failed gethwaddress %s - [%d]\r\n", (long)timer_ticks(), which, r);
    }
}

} // namespace

void set_route_hwaddr(u8 direction, u32 addr, u8 *mac)
{
    if (direction != 2 || !mac) return;
    watchdog_disable();
    if (direct(addr)) {
        u8 m[6];
        const int r = resolve(addr, m, kDirect);
        if (r == 0) {
            std::memcpy(mac, m, 6);
        } else {
            mt_printf("\r\n%06ld F> failed gethwaddress 1st - [%d]\r\n", (long)timer_ticks(), r);
            via_router(addr, mac, "2nd");
        }
    } else {
        via_router(addr, mac, "3rd");
    }
    watchdog_enable();
}
