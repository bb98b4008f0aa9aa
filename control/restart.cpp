// Restart orders and the dual and geo-redundant call servers.
#include "control/restart.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "control/boardorders.h"
#include "control/callid.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/natsteps.h"
#include "control/ptstack/natcli.h"
#include "control/registration.h"
#include "control/startup.h"
#include "control/upper.h"
#include "runtime/bootenv.h"
#include "runtime/config.h"
#include "runtime/print.h"
#include "runtime/trace.h"

// Carries out restart orders from the call server. cmd_restart and kest_restart first check that
// the order is meant for this board and comes from its server, then either store changed addresses
// and reboot, or start registration over without a reboot. parse_dualip_cmd_restart learns the MAC
// addresses of redundant servers and can make one of them the current server. Settings are first
// set one by one and then stored by a single ConfigCommit, so each path that changes them has to
// reach one.
char g_szCCMIpAddr[20];
char g_szCCMMacAddr[20];
char g_szLCMIpAddr[20];
char g_szLCMMacAddr[20];
// Shares its index with g_geoccmmac: entry k of both must describe the same server, since a switch
// takes address and MAC from the same k.
char g_geoccmip[8][20];
// Twelve hex digits and the terminator, the form _MacText writes.
static char g_geoccmmac[8][13];

void init_dual_ip_variables()
{
    g_szCCMIpAddr[0] = '\0';
    g_szCCMMacAddr[0] = '\0';
    g_szLCMIpAddr[0] = '\0';
    g_szLCMMacAddr[0] = '\0';
}

void init_flashing_control() {}

// Gives the value behind the id and length bytes, or null when the element is absent, has an id
// from KLP_IE_ONE_BYTE up, or is shorter than need. A caller may therefore read need bytes without
// a further check, but no more.
static const u8 *_Value(const u8 *list, u16 length, u8 id, u16 need)
{
    const u8 *ie = search_ie(list, id, length);
    if (!ie || id >= KLP_IE_ONE_BYTE || kalip_ie_value_len(list, length, ie) < need)
        return nullptr;
    return ie + 2;
}

static void _Dotted4(const u8 *v, char *out, size_t size)
{
    snprintf(out, size, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}

// Lower-case digits without separators. The orders' MAC addresses are compared with
// str_kesp_macaddr by strcmp, so both must keep this form.
static void _MacText(const u8 *m, char *out, size_t size)
{
    snprintf(out, size, "%02x%02x%02x%02x%02x%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Only in this mode may an order change the board's own address or router; remote and DHCP boards
// go straight on to registering again.
static bool _LocalDirect()
{
    return !remote_mode() && direct_send_mode() == 1 && !dhcp_mode();
}

// Does not return. Callers have only set their new addresses; the commit here stores them together
// with the reset cause, so it must come before the reset.
[[noreturn]] static void _IdentityReboot(const char *text, const char *cause, const char *reason)
{
    mt_printf("%s", text);
    watchdog_pulse(1);
    ConfigSetParam("DIRECTSEND", "YES");
    ConfigSetParam("RESETCAUSE", cause);
    ConfigCommit();
    watchdog_pulse(1);
    msleep(800);
    reset_gw(reason);
}

// Busy with calls: nothing is re-initialised under them; the hardware
// watchdog restarts the board.
[[noreturn]] static void _BusyStop(const char *text)
{
    // The upper layer may not have bound its hook, so it is tested before the call.
    for (u8 ch = 0; ch < CTL_CHANNELS; ch++)
        if (g_ctlUpper.channel_stop)
            g_ctlUpper.channel_stop(ch);
    mt_printf("%s", text);
    watchdog_pulse(1);
    ConfigSetParam("RESETCAUSE", "11");
    ConfigCommit();
    watchdog_pulse(1);
    // Comes after the commit, because nothing but the endless wait follows and no further watchdog
    // pulse is given here.
    set_watchdog_switch(0);
    msleep(800);
    for (;;)
        sleep(1);
}

static void _SoftRestart()
{
    _InitVal();
    set_reset_cause(KLP_CAUSE_RESTART_ORDER);
    reset_registration_tries();
    register_unicast();
    // One tick makes the next process_registration call count down to 0 and act at once. With the
    // tries reset, a local board in direct mode begins its round with the unicast.
    registration_retry_in(1);
    forget_registration();
    forget_temp_server_mac();
    stun_start_to_kest();
}

static void _Reregister(u8 slot)
{
    if (slot < 8)
        forget_call_id(slot);
    register_unicast();
    // Spreads boards that restart together over 100 to 500 ticks by the last byte of their MAC:
    // 0x17 is 23, 23 % 5 is 3, so that board waits 400 ticks.
    registration_retry_in((own_mac()[5] % 5) * 100 + 100);
    set_reset_cause(KLP_CAUSE_KEST_RESTART);
    reset_registration_tries();
    forget_registration();
    forget_temp_server_mac();
    stun_start_to_kest();
}

// A setting that the boot environment keeps as well.
static void _KeepSetting(const char *param, const char *env, const char *text)
{
    ConfigSetParam(param, text);
    setbootenv(env, text);
}

static void _KeepAddress(const char *param, const char *env, const u8 *v)
{
    char text[20];
    _Dotted4(v, text, sizeof text);
    _KeepSetting(param, env, text);
}

// The router of a restart order; true when it changed.
static bool _TakeRouter(u8 *elements, u16 length, bool print)
{
    const u8 *v = _Value(elements, length, KLP_IE_ROUTERIP_ADDR, 4);
    if (!v)
        return false;
    u32 r;
    // Copied bytewise because the value may lie unaligned in the message. It stays in network
    // order, as router_ip() does, so the two compare directly.
    memcpy(&r, v, 4);
    if (print)
        mt_printf("router_ip[%lx], g_router_ip[%lx]\r\n", static_cast<unsigned long>(r),
                  static_cast<unsigned long>(router_ip()));
    if (r == router_ip())
        return false;
    _KeepAddress("IF0IPGATEWAY", "gatewayip", v);
    return true;
}

// New own address and router of a restart order; true when one changed.
static bool _TakeAddresses(u8 *elements, u16 length, bool print)
{
    bool marked = false;
    if (const u8 *v = _Value(elements, length, KLP_IE_IP_ADDR, 4)) {
        u32 ip;
        memcpy(&ip, v, 4);
        if (print)
            mt_printf("ipaddr[%lx], g_local_ip[%lx]\r\n", static_cast<unsigned long>(ip),
                      static_cast<unsigned long>(own_ip()));
        // A zero address changes nothing, and neither does the present one; otherwise a repeated
        // order would reboot the board each time.
        if (ip != 0 && ip != own_ip()) {
            _KeepAddress("IF0IPADDRESS", "ipaddr", v);
            marked = true;
        }
    }
    // Runs even when the address has already changed, so that one reboot brings in both.
    if (_TakeRouter(elements, length, print))
        marked = true;
    return marked;
}

// The call server that a restart by address (mode 2) names, as text; false
// when the order names none.
static bool _ServerAddress(u8 *elements, u16 length, char *out, size_t size)
{
    const u8 *v = _Value(elements, length, KLP_IE_KESP_IP_ADDR, 4);
    if (!v)
        return false;
    _Dotted4(v, out, size);
    return true;
}

// The call server that a restart by MAC address names, as text.
static bool _ServerMac(u8 *elements, u16 length, char *out, size_t size)
{
    const u8 *m = _Value(elements, length, KLP_IE_KESP_MAC_ADDR, 6);
    if (!m)
        return false;
    _MacText(m, out, size);
    return true;
}

// Busy with calls the board stops; idle it starts over without a reboot.
static void _RestartIdle(const char *busy, const char *text)
{
    // Active channels count only while the board has its cadence; without it the board starts over
    // whatever their state. _BusyStop does not return.
    if (has_cadence() && check_all_msp_ch_state())
        _BusyStop(busy);
    mt_printf("%s", text);
    init_flashing_control();
    _SoftRestart();
}

static void _SwitchServer(const char *ip, const char *mac)
{
    if (strcmp(str_kesp_ipaddr, ip) != 0)
        snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "%s", ip);
    if (strcmp(str_kesp_macaddr, mac) != 0)
        snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "%s", mac);
    // The binary address here and the MAC bytes below are derived from the two texts, so the texts
    // must be updated first.
    set_kest_ip(inet_addr(str_kesp_ipaddr));
    ConfigSetParam("KESPIPADDRESS", str_kesp_ipaddr);
    ConfigSetParam("KESPMACADDRESS", str_kesp_macaddr);
    MacStrToHex(g_oKESPMacAddr, str_kesp_macaddr);
    ConfigCommit();
}

// Stores the MAC addresses the order lists, then switches servers only if it also gives a reset
// reason. The text a is matched against g_geoccmip to find the region.
void parse_dualip_cmd_restart(u8 slot, u8 *elements, u16 length, const char *a)
{
    parse_dualip_callid_set_ack(slot, elements, length);

    if (const u8 *m = SearchSubIE(elements, KLP_IE_SUB_LIST, KLP_SUB_IE_CCM_SERVER_MAC_ADDR, length); m && m[1] >= 6) {
        const u32 l = m[1];
        _MacText(m + 2, g_szCCMMacAddr, sizeof g_szCCMMacAddr);
        // Six bytes for each server: a length of 12 gives n = 2 and fills entries 0 and 1. More
        // than 8 would overrun the table, so then none is entered there.
        const u32 n = l / 6;
        if (n <= 8) {
            for (u32 k = 0; k < n; k++) {
                _MacText(m + 2 + 6 * k, g_geoccmmac[k], sizeof g_geoccmmac[k]);
                mt_printf("KLP_SUB_IE_CCM_SERVER_MAC_ADDR = %s(CCM #%d)\r\n", g_geoccmmac[k], k);
            }
        } else {
            mt_printf("[ERR] KLP_SUB_IE_CCM_SERVER_MAC_ADDR is too big(ccm number = %d)\r\n", n);
        }
    }
    if (const u8 *m = SearchSubIE(elements, KLP_IE_SUB_LIST, KLP_SUB_IE_LCM_SERVER_MAC_ADDR, length); m && m[1] >= 6)
        _MacText(m + 2, g_szLCMMacAddr, sizeof g_szLCMMacAddr);

    const u8 *why = SearchSubIE(elements, KLP_IE_SUB_LIST, KLP_SUB_IE_RESET_REASON, length);
    if (!why || why[1] < 1)
        return;
    if (why[2] == KLP_RESET_REASON_CCM) {
        for (int k = 0; k < 8; k++) {
            // The first entry with this address wins; if none matches, the current server stays.
            if (strcmp(g_geoccmip[k], a) != 0)
                continue;
            _SwitchServer(g_geoccmip[k], g_geoccmmac[k]);
            mt_printf("KLP_SUB_IE_RESET_REASON from CCM = %s(region:%d), %s, %s\r", g_geoccmip[k], k,
                      str_kesp_ipaddr, str_kesp_macaddr);
            return;
        }
    } else if (why[2] == KLP_RESET_REASON_LCM) {
        _SwitchServer(g_szLCMIpAddr, g_szLCMMacAddr);
        mt_printf("KLP_SUB_IE_RESET_REASON from LCM = %s(mac:%s), %s, %s\r", g_szLCMIpAddr,
                  g_szLCMMacAddr, str_kesp_ipaddr, str_kesp_macaddr);
    }
}

void cmd_restart(u8 slot, u8 *elements, u16 length)
{
    // The MAC element is optional. Without it the order holds for any board; with it, a short or
    // different MAC drops the order.
    if (search_ie(elements, KLP_IE_MAC_ADDR, length)) {
        const u8 *mac = _Value(elements, length, KLP_IE_MAC_ADDR, 6);
        if (!mac || memcmp(mac, own_mac(), 6) != 0)
            return;
    }

    const u8 *mode = _Value(elements, length, KLP_IE_SERVER_MODE, 1);
    if (mode && mode[0] == KLP_SERVER_MODE_DUAL) {
        char a[20];
        if (!_ServerAddress(elements, length, a, sizeof a))
            return;
        if (!restart_server_known(slot, elements, length, a))
            return;
        // _IdentityReboot does not return, so the lines below run only when no address changed or
        // the mode does not allow changing one. A changed address reboots before the check for
        // calls in _RestartIdle.
        if (_LocalDirect() && _TakeAddresses(elements, length, false))
            _IdentityReboot("cmd_restart - RESET IP 1\r\n", "11", "cmd_restart - RESET IP 1");
        _RestartIdle("cmd_restart - RESET IP 2\r\n", "cmd_restart SR - RESET IP 3\r\n");
        return;
    }

    char text[20];
    if (!_ServerMac(elements, length, text, sizeof text))
        return;
    // Here the server must already be known: an empty str_kesp_macaddr matches no order, unlike in
    // kest_restart.
    if (strcmp(text, str_kesp_macaddr) != 0)
        return;
    parse_kest_info(length, elements);
    if (_LocalDirect() && _TakeAddresses(elements, length, true))
        _IdentityReboot("cmd_restart - RESET MAC 1\r\n", "11", "cmd_restart - RESET MAC");
    _RestartIdle("cmd_restart - RESET MAC 2\r\n", "cmd_restart SR - RESET MAC 3\r\n");
}

void kest_restart(u8 slot, u8 *elements, u16 length)
{
    // The range covers the last byte of the MAC, both ends included: with 0x10 to 0x1f, a board
    // ending in 0x1f obeys and one ending in 0x20 does not. Without the element every board goes
    // on.
    if (const u8 *range = _Value(elements, length, KLP_IE_MAC_RANGE, 2)) {
        if (own_mac()[5] < range[0] || own_mac()[5] > range[1])
            return;
    }
    init_flashing_control();

    const u8 *mode = _Value(elements, length, KLP_IE_SERVER_MODE, 1);
    if (mode && mode[0] == KLP_SERVER_MODE_DUAL) {
        char a[20];
        if (!_ServerAddress(elements, length, a, sizeof a))
            return;
        // A board that has no server address yet takes the server data from this order; one that
        // has an address obeys only that server.
        if (str_kesp_ipaddr[0]) {
            if (strcmp(a, str_kesp_ipaddr) != 0)
                return;
        } else {
            parse_kest_info(length, elements);
        }
        if (_LocalDirect()) {
            bool marked = false;
            const u8 *def = _Value(elements, length, KLP_IE_DEFAULT_RESET, 1);
            if (def && def[0] == KLP_DEFAULT_RESET_YES) {
                _KeepSetting("IF0IPADDRESS", "ipaddr", "10.10.10.246");
                marked = true;
            }
            if (_TakeRouter(elements, length, false))
                marked = true;
            if (marked)
                _IdentityReboot("kest_restart(IP) - reset\r\n", "22", "kest_restart(IP) - reset");
        }
        _Reregister(slot);
        mt_printf("kest_restart(IP) - start registration\r\n");
        return;
    }

    char text[20];
    if (!_ServerMac(elements, length, text, sizeof text))
        return;
    // A board without a stored server MAC accepts any server's order.
    if (str_kesp_macaddr[0] && strcmp(text, str_kesp_macaddr) != 0)
        return;
    const u8 *def = _Value(elements, length, KLP_IE_DEFAULT_RESET, 1);
    // Checked before the reset count, so a default reset works without a count in the order.
    if (_LocalDirect() && def && def[0] == KLP_DEFAULT_RESET_YES) {
        _KeepSetting("IF0IPADDRESS", "ipaddr", "10.10.10.246");
        mt_printf("kest_restart(mac) - default reset\r\n");
        _IdentityReboot("kest_restart - RESET MAC\r\n", "22", "kest_restart - RESET MAC");
    }
    const u8 *cnt = _Value(elements, length, KLP_IE_RESET_COUNT, 2);
    if (!cnt)
        return;
    char r[5], c[16] = {0};
    // Four hex digits and the terminator fill r exactly: bytes 0x01 and 0x2a become "012a".
    snprintf(r, sizeof r, "%02x%02x", cnt[0], cnt[1]);
    if (ConfigGetParam("RESETCOUNT", c, sizeof c) != 0)
        return;
    // The same count again means a repeated order, ignored once the board has a call id or its
    // cadence. A board with neither obeys it again.
    if ((has_cadence() || has_call_id()) && strcmp(r, c) == 0)
        return;
    mt_printf("kest_restart(mac) - r[%s], c[%s]\r\n", r, c);
    parse_kest_info(length, elements);
    note_reset_count(r);
    // Stored before registering again, so that repeats of this order are recognised by the
    // comparison above.
    ConfigSetParam("RESETCOUNT", r);
    watchdog_pulse(1);
    ConfigCommit();
    watchdog_pulse(1);
    _Reregister(slot);
    mt_printf("kest_restart(MAC) - start registration\r\n");
}
