// Call-id set: whether to take it and how it is applied.
#include "control/callid.h"
#include "control/callidstate.h"
#include "control/upper.h"
#include "runtime/trace.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "control/boardorders.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/registration.h"
#include "control/restart.h"
#include "control/startup.h"
#include "runtime/bootenv.h"
#include "runtime/config.h"
#include "runtime/netif.h"
#include "runtime/print.h"

namespace {
// Decides whether a call-id set is taken and applies it to the board's addresses, routes and
// parameters. callid_set_ack turns away sets for other boards, deals with a busy board and checks
// repeated sets, then hands over to parse_callid_set. That one walks a copy of the list, and a
// table leads each known id to its _Take function. The results are shared through s_cid, which
// callid_state also opens to other code, and through the setters for addresses. Changes to the
// board's own address, netmask or router are gathered in one reboot flag, acted on after the walk.
CallidState s_cid;
}

CallidState &callid_state() { return s_cid; }

// The slot is used as an index without a check; callers must stay within 0 to 8, the entries that
// _TakeCallIds fills.
u32 call_id(u8 slot) { return s_cid.call_id[slot]; }
// The four equal bytes make the forgotten id read 0xFEFEFEFE in either byte order.
void forget_call_id(u8 slot) { std::memset(&s_cid.call_id[slot], 0xFE, 4); }
u8 env_slot() { return s_cid.env_slot; }
u16 wslot() { return s_cid.wslot; }
void forget_slots()
{
    s_cid.wslot = 0;
    s_cid.env_slot = 0;
}
bool send_call_id() { return s_cid.send_call_id != 0; }
// After this, _PutOffForeignServer can put off a server it has already put off once.
void forget_temp_server_mac() { std::memset(s_cid.temp_kesp_mac, 0, sizeof s_cid.temp_kesp_mac); }
u32 priv_ip() { return s_cid.priv_ip; }
u32 priv_netmask() { return s_cid.priv_mask; }
u32 priv2_ip() { return s_cid.priv2_ip; }
u32 priv2_netmask() { return s_cid.priv2_mask; }
void note_reset_count(const char *count) { snprintf(s_cid.reset_cnt, sizeof s_cid.reset_cnt, "%s", count); }

static void _Dotted4(const u8 *v, char *out, size_t size)
{
    snprintf(out, size, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}

// Value of an element when it holds at least need bytes inside the list.
static const u8 *_Value(const u8 *list, u16 length, u8 id, u16 need)
{
    const u8 *ie = search_ie(list, id, length);
    if (!ie || id >= KLP_IE_ONE_BYTE || kalip_ie_value_len(list, length, ie) < need)
        return nullptr;
    return ie + 2;
}

// Returns 1 while a port is connected, a transfer is open or mail is running, else 0. A missing
// hook counts as idle, because -1 stands for no port or no transfer.
int check_all_msp_ch_state()
{
    int busy = 0;
    i32 state = 0;
    i32 port = g_ctlUpper.connected_port ? g_ctlUpper.connected_port(&state) : -1;
    if (port >= 0) {
        mt_printf("%d] channel state(%d)\r\n", port, state);
        busy = 1;
    }
    if (!busy) {
        i32 s = g_ctlUpper.busy_transfer ? g_ctlUpper.busy_transfer(&state) : -1;
        if (s >= 0) {
            mt_printf("%d] ftp clisock state(%d)\r\n", s, state);
            busy = 1;
        }
    }
    if (g_ctlUpper.mail_running && g_ctlUpper.mail_running() == 1)
        busy = 1;
    return busy;
}

void parse_dualip_callid_set_ack(u8, u8 *elements, u16 length)
{
    const u8 *ccm = SearchSubIE(elements, KLP_IE_SUB_LIST, KLP_SUB_IE_CCM_SERVER_IP, length);
    if (ccm) {
        const u32 l = ccm[1];
        _Dotted4(ccm + 2, g_szCCMIpAddr, sizeof g_szCCMIpAddr);
        // Four bytes per address: a length of 10 gives two addresses, and the two bytes left over
        // are not used. The limit of 8 is the size of the table that is filled; a longer list
        // leaves that table alone.
        const u32 n = l / 4;
        if (n <= 8) {
            mt_printf("[INIT] KLP_SUB_IE_CCM_SERVER_IP number  = %d(length:%d)\r\n", n, l);
            for (u32 k = 0; l >= 4 && k < n; k++) {
                _Dotted4(ccm + 2 + 4 * k, g_geoccmip[k], sizeof g_geoccmip[k]);
                mt_printf("KLP_SUB_IE_CCM_SERVER_IP = %s(CCM #%d)\r\n", g_geoccmip[k], k);
            }
        } else {
            mt_printf("[ERR] KLP_SUB_IE_CCM_SERVER_IP is too big(ccm number = %d)\r\n", n);
        }
    }
    const u8 *lcm = SearchSubIE(elements, KLP_IE_SUB_LIST, KLP_SUB_IE_LCM_SERVER_IP, length);
    if (lcm && lcm[1] >= 4)
        _Dotted4(lcm + 2, g_szLCMIpAddr, sizeof g_szLCMIpAddr);
}

void callid_set_ack(u8 slot, u8 envSlot, u8 *elements, u16 length)
{
    // A set meant for another board must never stop this one: the MAC
    // check comes before the busy check.
    const u8 *mac = _Value(elements, length, KLP_IE_MAC_ADDR, 6);
    // A set without a MAC element is accepted. One whose MAC element is too short gives null from
    // _Value and is treated like a set for another board.
    if (search_ie(elements, KLP_IE_MAC_ADDR, length) && (!mac || memcmp(mac, own_mac(), 6) != 0))
        return;

    // On a busy board the set is not applied. The channels are stopped and the thread then sleeps
    // for ever, so nothing below this block runs.
    if (check_all_msp_ch_state() == 1) {
        for (u8 ch = 0; ch < CTL_CHANNELS; ch++)
            if (g_ctlUpper.channel_stop)
                g_ctlUpper.channel_stop(ch);
        mt_printf("RUMO restarted!!\r\n");
        watchdog_pulse(1);
        set_watchdog_switch(0);
        msleep(800);
        for (;;)
            sleep(1);
    }

    // Kept in a local until the set is accepted, so that a repeated set turned away below leaves
    // s_cid.wslot unchanged. The bytes are copied in the order received.
    u16 wslot = 0;
    if (const u8 *v = _Value(elements, length, KLP_IE_WSLOT, 2))
        memcpy(&wslot, v, 2);

    // This step, the mail sender and the reset cause come before the check for repeated sets, so
    // they take effect even if that check ends the call.
    callid_dual_ip(slot, elements, length);

    const u8 *sender = search_ie(elements, KLP_IE_SENDER_EMAIL, length);
    if (g_ctlUpper.mail_sender) {
        // The length is tested before the first character is read. An absent or empty sender is
        // passed on as null with length 0.
        if (sender && kalip_ie_value_len(elements, length, sender) > 0 && sender[2] != 0)
            g_ctlUpper.mail_sender(sender + 2, kalip_ie_value_len(elements, length, sender));
        else
            g_ctlUpper.mail_sender(nullptr, 0);
    }

    set_reset_cause(KLP_CAUSE_CALLID_SET);

    // The first set is taken from any server. A repeated one must carry a server address that
    // callid_repeat_server_known accepts.
    if (has_call_id()) {
        const u8 *v = _Value(elements, length, KLP_IE_KESP_IP_ADDR, 4);
        if (!v)
            return;
        char ip[20];
        _Dotted4(v, ip, sizeof ip);
        if (!callid_repeat_server_known(ip))
            return;
    }

    // The registration state is noted before the set is parsed, because parse_callid_set may put
    // the server off, which forgets the registration and asks for a retry in 1000, or may reset
    // the board.
    s_cid.env_slot = envSlot;
    note_call_id_given();
    registration_retry_later(12000);
    s_cid.wslot = wslot;
    parse_callid_set(slot, length, elements);
}

static bool _LocalDirect()
{
    return !remote_mode() && direct_send_mode() == 1;
}

static u32 _Net(const u8 *v)
{
    u32 n;
    memcpy(&n, v, 4);   // the four bytes in network order
    return n;
}

namespace {

// One walk over a call-id set: the copied list, whether this board keeps
// its own fixed addresses, and whether a taken value wants a reboot.
struct CallidWalk {
    // Points to the copy on the stack of parse_callid_set and is valid only during that call.
    const u8 *list;
    u16 size;
    bool fixed_direct;
    bool reboot;
};

void _Mac12(const u8 *v, char *out, size_t size)
{
    snprintf(out, size, "%02x%02x%02x%02x%02x%02x", v[0], v[1], v[2], v[3], v[4], v[5]);
}

void _TakeOwnIp(CallidWalk &w, const u8 *v, u32)
{
    // Only a board with fixed addresses in local direct mode takes the address from the server.
    // Zero and the present address are ignored; without the latter test each repeated set would
    // cause another reboot.
    if (!w.fixed_direct || _Net(v) == 0 || _Net(v) == own_ip())
        return;
    char text[20];
    _Dotted4(v, text, sizeof text);
    ConfigSetParam("IF0IPADDRESS", text);
    // The address goes to the boot environment as well as to the parameters, so that both hold the
    // same value.
    setbootenv("ipaddr", text);
    set_own_ip(_Net(v));
    mt_printf("KLP_IE_IP_ADDR : g_local_ip[%lx]\r\n", static_cast<unsigned long>(own_ip()));
    w.reboot = true;
}

void _TakeCallIds(CallidWalk &, const u8 *v, u32 len)
{
    // Entries are five bytes long, a leading byte that is skipped and four bytes of id, and they
    // are assigned by position. A length of 12 fills slots 0 and 1, since the third entry would
    // need 15 bytes.
    for (u32 k = 0; k < 9 && 5 * (k + 1) <= len; k++)
        memcpy(&s_cid.call_id[k], v + 5 * k + 1, 4);
}

void _TakePrivNetmask(CallidWalk &, const u8 *v, u32) { s_cid.priv_mask = _Net(v); }
void _TakePrivIp(CallidWalk &, const u8 *v, u32) { s_cid.priv_ip = _Net(v); }
void _Take2ndPrivIp(CallidWalk &, const u8 *v, u32) { s_cid.priv2_ip = _Net(v); }
void _Take2ndPrivNetmask(CallidWalk &, const u8 *v, u32) { s_cid.priv2_mask = _Net(v); }
void _TakeNation(CallidWalk &, const u8 *v, u32) { note_nation(static_cast<u16>(v[0] | (v[1] << 8))); }

void _TakeServerMac(CallidWalk &w, const u8 *v, u32)
{
    char text[20];
    _Mac12(v, text, sizeof text);
    if (strcmp(text, str_kesp_macaddr) != 0) {
        // A different server starts with a reset count of zero. A reset count element later in the
        // same list writes over it.
        ConfigSetParam("RESETCOUNT", "0000");
        snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "%s", text);
        ConfigSetParam("KESPMACADDRESS", str_kesp_macaddr);
        MacStrToHex(g_oKESPMacAddr, str_kesp_macaddr);
    }
    // The direct-send MAC has no entry in the table, so it is looked up here. It must be applied
    // after the server's MAC, because both write g_oKESPMacAddr.
    if (const u8 *d = _Value(w.list, w.size, KLP_IE_DIRECT_SEND_MAC, 6)) {
        memcpy(g_oKESPMacAddr, d, 6);
        _Mac12(d, text, sizeof text);
        ConfigSetParam("KESPDIRECTSENDMAC", text);
    } else {
        ConfigSetParam("KESPDIRECTSENDMAC", "000000000000");
    }
}

void _TakeServerIp(CallidWalk &, const u8 *v, u32)
{
    _Dotted4(v, str_kesp_ipaddr, sizeof str_kesp_ipaddr);
    ConfigSetParam("KESPIPADDRESS", str_kesp_ipaddr);
    set_kest_ip(_Net(v));
    // In local direct mode the server gets a host route of its own, with all mask bits set. route
    // takes the address in host order, while kest_ip holds it in network order.
    if (_LocalDirect() && kest_ip() != 0)
        route(0, ntohl(kest_ip()), 0xFFFFFFFFu);
}

void _TakeServerNetmask(CallidWalk &, const u8 *v, u32)
{
    char text[20];
    set_kest_netmask(_Net(v));
    _Dotted4(v, text, sizeof text);
    ConfigSetParam("KESPIPNETMASK", text);
}

void _TakeResetCount(CallidWalk &, const u8 *v, u32)
{
    // The two bytes are written as four hex digits: 01 2A becomes "012a".
    snprintf(s_cid.reset_cnt, sizeof s_cid.reset_cnt, "%02x%02x", v[0], v[1]);
    ConfigSetParam("RESETCOUNT", s_cid.reset_cnt);
    mt_printf("parse_callid_set : g_reset_cnt : %s\r\n", s_cid.reset_cnt);
}

void _TakeRouterIp(CallidWalk &w, const u8 *v, u32)
{
    // An unchanged router is passed over, so that it does not cause a reboot.
    if (!w.fixed_direct || _Net(v) == router_ip())
        return;
    char text[20];
    set_router_ip(_Net(v));
    _Dotted4(v, text, sizeof text);
    ConfigSetParam("IF0IPGATEWAY", text);
    setbootenv("gatewayip", text);
    mt_printf("KLP_IE_ROUTERIP_ADDR : g_router_ip[%lx]\r\n", static_cast<unsigned long>(router_ip()));
    w.reboot = true;
}

// The elements a call-id set may carry: an element shorter than its
// least length is passed over.
struct CallidElement {
    u8 id;
    u8 least;
    void (*take)(CallidWalk &, const u8 *, u32);
};
// Each least length covers the bytes its function reads without looking at the length. The slot
// list may have 0 because _TakeCallIds checks the length for every entry. A new element needs only
// a line here and its function.
constexpr CallidElement k_callid_elements[] = {
    {KLP_IE_IP_ADDR, 4, _TakeOwnIp},
    {KLP_IE_SLOT_LIST, 0, _TakeCallIds},
    {KLP_IE_PRIV_NETMASK, 4, _TakePrivNetmask},
    {KLP_IE_PRIV_IP_ADDR, 4, _TakePrivIp},
    {KLP_IE_PRIV2_IP_ADDR, 4, _Take2ndPrivIp},
    {KLP_IE_PRIV2_NETMASK, 4, _Take2ndPrivNetmask},
    {KLP_IE_NATION, 2, _TakeNation},
    {KLP_IE_KESP_MAC_ADDR, 6, _TakeServerMac},
    {KLP_IE_KESP_IP_ADDR, 4, _TakeServerIp},
    {KLP_IE_KESP_NETMASK, 4, _TakeServerNetmask},
    {KLP_IE_RESET_COUNT, 2, _TakeResetCount},
    {KLP_IE_ROUTERIP_ADDR, 4, _TakeRouterIp},
};

void _TakeElement(CallidWalk &w, u8 id, const u8 *v, u32 len)
{
    // An id not in the table is ignored. An element that occurs twice is applied twice, so the
    // later value stands.
    for (const CallidElement &e : k_callid_elements)
        if (e.id == id) {
            if (len >= e.least)
                e.take(w, v, len);
            return;
        }
}

// Every element of the list in order; one running past the list ends the walk.
void _WalkElements(CallidWalk &w)
{
    const u32 n = w.size;
    for (u32 off = 0; off < n;) {
        const u8 id = w.list[off];
        if (id >= KLP_IE_ONE_BYTE) {
            off++;   // one-byte element
            continue;
        }
        if (off + 2 > n)
            break;
        const u32 len = w.list[off + 1];
        // With n = 10, an element at offset 6 with length 3 would end at 11, so the walk stops
        // there; the elements before it have already been applied.
        if (off + 2 + len > n)
            break;
        _TakeElement(w, id, w.list + off + 2, len);
        off += 2 + len;
    }
}

// Without the private-network elements no netmask is taken from them.
void _TakeNetmask(CallidWalk &w)
{
    u32 mask = kest_netmask();
    // The private mask is used when the board's own address lies in the private network. With a
    // 24-bit mask, that means the first three bytes of both addresses agree. The own address may
    // have just been changed by the walk, so this must run after it.
    if (s_cid.priv_mask != 0 && (own_ip() & s_cid.priv_mask) == (s_cid.priv_ip & s_cid.priv_mask))
        mask = s_cid.priv_mask;
    if (mask == 0 || mask == own_netmask())
        return;
    char text[20];
    set_own_netmask(mask);
    // The mask is in network order, so its bytes in memory are already in the order of the dotted
    // text.
    const u8 *m = reinterpret_cast<const u8 *>(&mask);
    _Dotted4(m, text, sizeof text);
    ConfigSetParam("IF0IPNETMASK", text);
    setbootenv("netmask", text);
    mt_printf("netmask != g_netmask[%lx]\r\n", static_cast<unsigned long>(own_netmask()));
    w.reboot = true;
}

// A foreign call server is put off once.
bool _PutOffForeignServer(const u8 *elements, u16 length)
{
    const u8 *kmac = _Value(elements, length, KLP_IE_KESP_MAC_ADDR, 6);
    const u8 *kip = _Value(elements, length, KLP_IE_KESP_IP_ADDR, 4);
    // A server is foreign only if both its MAC and its address differ from the known ones; one
    // match, or one of the two missing, lets the set through. The MAC remembered below lets the
    // same server pass on its next try.
    if (!kmac || memcmp(kmac, g_oKESPMacAddr, 6) == 0 || !kip || _Net(kip) == kest_ip() ||
        memcmp(kmac, s_cid.temp_kesp_mac, 6) == 0)
        return false;
    memcpy(s_cid.temp_kesp_mac, kmac, 6);
    registration_retry_in(1000);
    forget_registration();
    return true;
}

} // namespace

void parse_callid_set(u8, u16 length, u8 *elements)
{
    if (_PutOffForeignServer(elements, length))
        return;

    u8 work[500];
    // The walk sees at most the first 500 bytes of a longer list, and an element cut off there
    // ends it.
    const u32 n = length < sizeof work ? length : sizeof work;
    memcpy(work, elements, n);
    CallidWalk w{work, static_cast<u16>(n), _LocalDirect() && !dhcp_mode(), false};
    _WalkElements(w);
    // Waits for the whole walk, because the addresses and masks it compares may come in any order
    // in the list.
    if (w.fixed_direct)
        _TakeNetmask(w);

    if (w.reboot) {
        mt_printf("reboot: parse_callid_set\r\n");
        // The new values are committed before the reset, as the commit further down would come too
        // late for them.
        ConfigCommit();
        msleep(800);
        reset_gw("reboot: parse_callid_set");
    }

    // Set once a call-id element has been seen; a later set without one does not clear it.
    if (search_ie(elements, KLP_IE_CALLID, length))
        s_cid.send_call_id = 1;

    callid_private_routes();

    ConfigCommit();
    send_vstatus_msg();
    char cnt[16] = {0};
    // Read back after the commit, so the line shows the count that the store now holds.
    ConfigGetParam("RESETCOUNT", cnt, sizeof cnt);
    mt_printf("reset count -> %s\r\n", cnt);
}
