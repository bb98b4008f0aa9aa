// Start-up configuration, network identity and the start of the protocol
// stack with the application's queues.
#include "control/startup.h"
#include "control/upper.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/bootenv.h"
#include "board/hotpath.h"
#include "board/netgw.h"
#include "control/callid.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/ptstack/natcli.h"
#include "control/registration.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "runtime/bootenv.h"
#include "runtime/config.h"
#include "runtime/netif.h"
#include "runtime/rawframe.h"
#include "runtime/print.h"
#include "runtime/number.h"
#include "runtime/trace.h"

// Reads the board's settings from the configuration store and its identity from the boot
// environment, supplies defaults for missing entries, and keeps the results in statics behind
// small accessors. _InitVal runs first: it resets the running state, loads the store, takes the
// identity, reads the settings and then writes the final addresses back. init_kalipprot has to
// follow it, because the protocol stack is opened with the remote mode, TOS byte and server
// address found there. Addresses are held in network byte order, while the boot environment driver
// and the stack's STUN call use host order, so the conversions sit at those borders.
VMB_TICK_STATE static u32 g_router_ip;
static u32 g_netmask;
static u8 g_bdhcp_mode;
VMB_TICK_STATE static u8 g_bremote_mode;
static u8 g_use_direct_send;
char str_kesp_ipaddr[20];
static u32 g_kest_ipaddr;
char str_kesp_macaddr[20];
// Six bytes of MAC plus a seventh that is set to zero after parsing; all seven are zero while no
// server MAC is stored.
u8 g_oKESPMacAddr[7];
static u32 g_kest_netmask;
static u32 g_null_packet = 5;
static u8 aucSrcMacAddr1_g[6];
// Holds the whole TOS byte, not the code point: code point 46 is kept here as 184.
static u8 g_ucRtpDSCPParam;
static u8 g_blRtpDiffServEnabled;
static char g_adwIPSecDefaultKey[40];
static char g_adwIPSecSharedKey[40];

const u8 *dsp_src_mac() { return aucSrcMacAddr1_g; }
const char *ipsec_default_key() { return g_adwIPSecDefaultKey; }
const char *ipsec_shared_key() { return g_adwIPSecSharedKey; }

VMB_TICK_PATH u32 router_ip() { return g_router_ip; }
// The setters here change the running value alone. A caller that wants the change to survive a
// restart must also write the configuration store or the boot environment.
void set_router_ip(u32 ip) { g_router_ip = ip; }
u32 own_netmask() { return g_netmask; }
void set_own_netmask(u32 mask) { g_netmask = mask; }
u8 dhcp_mode() { return g_bdhcp_mode; }
void set_dhcp_mode(u8 on) { g_bdhcp_mode = on; }
VMB_TICK_PATH u8 remote_mode() { return g_bremote_mode; }
void set_remote_mode(u8 on) { g_bremote_mode = on; }
u8 direct_send_mode() { return g_use_direct_send; }
void set_direct_send_mode(u8 on) { g_use_direct_send = on; }
u32 kest_ip() { return g_kest_ipaddr; }
// Leaves str_kesp_ipaddr as it was, so a caller changing the server has to update the text as
// well.
void set_kest_ip(u32 ip) { g_kest_ipaddr = ip; }
u32 kest_netmask() { return g_kest_netmask; }
void set_kest_netmask(u32 mask) { g_kest_netmask = mask; }
u32 null_packet() { return g_null_packet; }
void set_null_packet(u32 value) { g_null_packet = value; }
u8 rtp_dscp() { return g_ucRtpDSCPParam; }
void set_rtp_dscp(u8 tos) { g_ucRtpDSCPParam = tos; }
// Stays -1 until init_kalipprot opens it; it carries the memberships of groups other than the
// stack's own.
static i32 g_siMCSocket = -1;


// The voice-encryption key texts are board settings with these defaults.
static const char *const IPSEC_DEFAULT_KEY_NAME = "IPSECDEFKEY";
static const char *const IPSEC_SHARED_KEY_NAME = "IPSECSHAREDKEY";
static const char *const IPSEC_DEFAULT_KEY = "VOICEDEFAULTKEY000000000";
static const char *const IPSEC_SHARED_KEY = "VOICESHAREDKEY0000000000";

static const char *_Dotted(u32 net, char *out, size_t size)
{
    struct in_addr a;
    a.s_addr = net;
    inet_ntop(AF_INET, &a, out, static_cast<socklen_t>(size));
    return out;
}

static void _LoadKey(const char *name, const char *dflt, char *out, size_t size)
{
    char text[40] = {0};
    if (ConfigGetParam(name, text, sizeof text) != 0)
        snprintf(text, sizeof text, "%s", dflt);
    // The key is cut to 24 characters whatever its source, so a longer stored text takes effect
    // only with its first 24.
    snprintf(out, size, "%.24s", text);
}

// The driver fills the array as address, gateway, netmask in host order. Nothing is taken over
// unless both requests succeed, so a failure leaves the previous identity in place.
int GetLocalNetInfo()
{
    u32 net[3] = {0, 0, 0};
    u8 mac[8] = {0};
    if (board_bootenv_ioctl(bootenv_fd(), BOOTENV_REQ_GET_NET, net) < 0 ||
        board_bootenv_ioctl(bootenv_fd(), BOOTENV_REQ_GET_MAC, mac) < 0) {
        mt_printf("IOCTL_GET_IP fail!\r\n");
        return -1;
    }
    set_own_ip(htonl(net[0]));
    g_router_ip = htonl(net[1]);
    g_netmask = htonl(net[2]);
    set_own_mac(mac);
    return 0;
}

// The driver's array has the gateway before the netmask, unlike the parameters. The running values
// are not touched; they follow when GetLocalNetInfo reads the driver again.
int SetLocalNetwork(u32 address, u32 netmask, u32 gateway)
{
    u32 net[3] = {ntohl(address), ntohl(gateway), ntohl(netmask)};
    return board_bootenv_ioctl(bootenv_fd(), BOOTENV_REQ_SET_NET, net);
}

int SetLocalServerIP(u32 address)
{
    u32 v = ntohl(address);
    return board_bootenv_ioctl(bootenv_fd(), BOOTENV_REQ_SET_SERVER, &v);
}

// Returns the address in host byte order, just as the driver gave it, unlike kest_ip(), which is
// in network order.
u32 GetLocalServerIP()
{
    u32 v = 0;
    board_bootenv_ioctl(bootenv_fd(), BOOTENV_REQ_GET_SERVER, &v);
    mt_printf("GetLocalServerIP : %08lx\r\n", static_cast<unsigned long>(v));
    return v;
}

int SetLocalMacAddress(const u8 mac[6])
{
    u8 buf[8] = {0};
    memcpy(buf, mac, 6);
    return board_bootenv_ioctl(bootenv_fd(), BOOTENV_REQ_SET_MAC, buf);
}

// Shared body of the two interface queries: request selects what is asked of eth0, and name serves
// the error message alone. Success is 1 rather than 0, so callers must test for a negative result.
static int _IfAddr(int (*request)(int, const char *, u32 *), const char *name, u32 *out)
{
    u32 address = 0;
    int rc = request(NETIF_OWN_SOCKET, "eth0", &address);
    if (rc < 0) {
        // No socket or a refused request read the same.
        mt_printf("%s : ioctl Error %d\r\n", name, -1);
        return -1;
    }
    if (out) *out = address;
    return 1;
}

int get_my_ip_addr(u32 *out)
{
    return _IfAddr(netif_get_addr, "get_my_ip_addr", out);
}

int get_my_netmask_addr(u32 *out)
{
    return _IfAddr(netif_get_netmask, "get_my_netmask_addr", out);
}

int get_my_gateway_addr(u32 *out)
{
    // The platform answers the gateway of the interface (board/netgw.h).
    int rc = board_get_gateway("eth0", out);
    if (rc < 0) {
        mt_printf("%s : ioctl Error %d\r\n", "get_my_gateway_addr", rc);
        return -1;
    }
    return 1;
}

// Returns 0 when the key was found. The buffer is cleared first, so no text from an earlier key
// remains in it when the same buffer is reused.
static int _Get(const char *key, char *buf, u32 size)
{
    memset(buf, 0, size);
    return ConfigGetParam(key, buf, size);
}

// Brings one address key in line with the boot environment's value.
static void _SyncAddressKey(const char *key, const char *bootvar, u32 value)
{
    char text[32];
    char dotted[20];
    _Dotted(value, dotted, sizeof dotted);
    const bool missing = _Get(key, text, sizeof text) != 0;
    // A missing key is filled in either mode, but an existing one is overwritten only with fixed
    // addressing. Under DHCP a differing stored address is left alone.
    if (missing || (!g_bdhcp_mode && strcmp(text, dotted) != 0)) {
        ConfigSetParam(key, dotted);
        setbootenv(bootvar, dotted);
    }
}

void _InitializeMiscConfigParams()
{
    char text[100];
    bool commit = false;

    // The last MAC byte spreads the first registration over five delays from 100 to 500: a byte of
    // 23 gives 23 % 5 = 3 and so 400. Boards powered up together therefore need not all register
    // at once. The MAC must already have been read by GetLocalNetInfo.
    registration_retry_in((own_mac()[5] % 5) * 100 + 100);

    ConfigSetParam("IF0ENABLED", "YES");

    // The cause is the first character as a digit, so "3" becomes 3. With NO or no entry, the
    // KLP_CAUSE_START set by _InitVal stands.
    if (_Get("RESETCAUSE", text, sizeof text) == 0 && strcmp(text, "NO") != 0)
        set_reset_cause(static_cast<u8>(text[0] - '0'));
    // Puts the entry back to NO so that a stored cause counts for one start and is not reported
    // again at the next.
    ConfigSetParam("RESETCAUSE", "NO");

    // Values up to 20 are accepted; 21, for instance, is replaced by 5 both in memory and in the
    // store.
    if (_Get("NULLPACKET", text, sizeof text) == 0 && char2num(text) <= 20) {
        g_null_packet = char2num(text);
    } else {
        g_null_packet = 5;
        ConfigSetParam("NULLPACKET", "5");
        commit = true;
    }

    if (_Get("BTENABLE", text, sizeof text) == 0) {
        set_trace_switch(TR_CALLS, strcmp(text, "YES") == 0 ? 1 : 0);
    } else {
        set_trace_switch(TR_CALLS, 1);
        ConfigSetParam("BTENABLE", "YES");
        commit = true;
    }

    // Anything other than FIXED selects DHCP, while a missing entry selects fixed addressing. This
    // has to be settled before the _SyncAddressKey calls further down, which depend on the mode.
    if (_Get("IF0DHCP", text, sizeof text) == 0) {
        g_bdhcp_mode = strcmp(text, "FIXED") != 0 ? 1 : 0;
    } else {
        g_bdhcp_mode = 0;
        ConfigSetParam("IF0DHCP", "FIXED");
    }
    ConfigSetParam("IF0DHCP_A", g_bdhcp_mode ? "Dynamic" : "Static");

    // Remembered separately because text is reused for the next key, and the direct-sending choice
    // still needs to know whether IPMODE existed.
    bool ipmode_missing = _Get("IPMODE", text, sizeof text) != 0;
    g_bremote_mode = (!ipmode_missing && strcmp(text, "REMOTE") == 0) ? 1 : 0;
    if (!g_bremote_mode)
        ConfigSetParam("IPMODE", "LOCAL");

    if (!g_bremote_mode) {
        // Direct sending is switched off only by a stored NO together with an existing IPMODE. If
        // IPMODE was missing, a stored NO is overwritten with YES. In remote mode this block is
        // skipped and the 1 set by _InitVal remains.
        if (!ipmode_missing && _Get("SETDIRECTSENDING", text, sizeof text) == 0 &&
            strcmp(text, "NO") == 0) {
            g_use_direct_send = 0;
        } else {
            g_use_direct_send = 1;
            ConfigSetParam("SETDIRECTSENDING", "YES");
        }
    }

    // The server's texts are read straight into their fields; a value that
    // does not fit counts as missing.
    if (_Get("KESPIPADDRESS", str_kesp_ipaddr, sizeof str_kesp_ipaddr) == 0) {
        register_unicast();
    } else {
        snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
        ConfigSetParam("KESPIPADDRESS", str_kesp_ipaddr);
    }
    // Derived from the text in both cases, stored or default, so number and text agree after
    // start-up. inet_addr already answers in network byte order.
    g_kest_ipaddr = inet_addr(str_kesp_ipaddr);

    if (_Get("KESPMACADDRESS", str_kesp_macaddr, sizeof str_kesp_macaddr) == 0) {
        MacStrToHex(g_oKESPMacAddr, str_kesp_macaddr);
        g_oKESPMacAddr[6] = 0;
    } else {
        str_kesp_macaddr[0] = '\0';
        memset(g_oKESPMacAddr, 0, sizeof g_oKESPMacAddr);
    }

    // These compare the store with the identity GetLocalNetInfo took from the boot environment, so
    // that call must have been made before.
    _SyncAddressKey("IF0IPADDRESS", "ipaddr", own_ip());
    _SyncAddressKey("IF0IPGATEWAY", "gatewayip", g_router_ip);
    _SyncAddressKey("IF0IPNETMASK", "netmask", g_netmask);

    if (_Get("$PWVAL", text, sizeof text) != 0)
        commit = true;

    // 65535 stands for no VLAN tag. An empty entry keeps it, and the test below then removes the
    // tag; an entry of "100" leads to setvlantag with 100 and the priority read after it.
    set_own_vlan_tag(65535);
    if (_Get("IF0VLANTAG", text, sizeof text) == 0 && text[0])
        set_own_vlan_tag(static_cast<u16>(char2num(text)));
    set_own_priority_tag(0);
    if (_Get("IF0PRIORITYTAG", text, sizeof text) == 0 && text[0])
        set_own_priority_tag(static_cast<u8>(char2num(text)));
    if (own_vlan_tag() < 65535)
        setvlantag(0, own_priority_tag(), own_vlan_tag());
    else
        resetvlantag(0);

    if (commit)
        ConfigCommit();
}

// Six characters '0' or '1', most significant first; -1 for anything else.
static int _CodePoint(const char *text)
{
    int v = 0;
    for (int i = 0; i < 6; i++) {
        if (text[i] != '0' && text[i] != '1')
            return -1;
        // The text 101110 builds up as 1, 2, 5, 11, 23, 46. A text shorter than six characters
        // fails at its terminator; characters after the sixth are not looked at.
        v = (v << 1) | (text[i] - '0');
    }
    return v;
}

// The error message prints own_dscp(), so callers set the code point before calling. A refusal is
// only logged and start-up goes on.
static void _SetTos(u32 tos)
{
    int rc = setipoptions(tos, 128);
    if (rc < 0)
        mt_printf("Error!!! DIFFSERV Setting : err = %d, DSCP = 0x%02x\r\n", rc, own_dscp() * 4);
}

// Chooses the TOS byte for voice packets and passes it to the IP options. Switched off, or enabled
// with an unknown class or an unreadable code point, it falls through to TOS 16 at the end.
void _InitializeDiffServParam()
{
    char text[100];
    set_own_dscp(0);
    g_blRtpDiffServEnabled = 0;
    bool on = _Get("DIFFSERV_RTP", text, sizeof text) == 0 && strcmp(text, "ENABLED") == 0;
    if (on) {
        // Enabled without a class ends here: the code point stays 0 and no IP option is set.
        if (_Get("PHBCLASS_RTP", text, sizeof text) != 0)
            return;
        // -1 marks no usable choice, since 0 is a valid TOS for PHB_DE.
        int tos = -1;
        if (strcmp(text, "PHB_DE") == 0) {
            tos = 0;
        } else if (strcmp(text, "PHB_EF") == 0) {
            // Expedited forwarding is code point 46, and 46 * 4 = 184.
            tos = 184;
        } else if (strcmp(text, "PHB_AF") == 0 || strcmp(text, "PHB_UD") == 0) {
            // The fifth character tells PHB_AF from PHB_UD; each class keeps its six code-point
            // bits under its own key.
            const char *key = text[4] == 'A' ? "PHBAF_RTP" : "DSCPUD_RTP";
            char bits[100];
            int cp = _Get(key, bits, sizeof bits) == 0 ? _CodePoint(bits) : -1;
            if (cp >= 0)
                tos = cp * 4;
        }
        if (tos >= 0) {
            g_blRtpDiffServEnabled = 1;
            g_ucRtpDSCPParam = static_cast<u8>(tos);
            // The code point is the upper six bits of the TOS byte, so 184 / 4 gives 46 back.
            set_own_dscp(static_cast<u8>(tos / 4));
            _SetTos(static_cast<u32>(tos));
            return;
        }
    }
    set_own_dscp(4);
    _SetTos(16);
    g_ucRtpDSCPParam = 16;
}

// Returns 0 when the board has a usable identity and -1 when its addresses or MAC cannot be read.
// The resets come before the store is loaded, so the settings read afterwards replace these
// starting values.
int _InitVal()
{
    set_watchdog_switch(1);
    g_use_direct_send = 1;
    register_unicast();
    forget_registration();
    reset_registration_tries();
    g_bdhcp_mode = 0;
    set_reset_cause(KLP_CAUSE_START);
    forget_slots();
    g_bremote_mode = 0;
    forget_mapped_addr();
    forget_temp_server_mac();
    g_bDownloading = 0;

    ConfigParamInit();
    // The key settings are read once the store is loaded.
    _LoadKey(IPSEC_DEFAULT_KEY_NAME, IPSEC_DEFAULT_KEY, g_adwIPSecDefaultKey,
             sizeof g_adwIPSecDefaultKey);
    _LoadKey(IPSEC_SHARED_KEY_NAME, IPSEC_SHARED_KEY, g_adwIPSecSharedKey,
             sizeof g_adwIPSecSharedKey);
    // The result is not tested here. The settings need the MAC and addresses now, and fixed mode
    // reads them again below, where a failure does end the start.
    GetLocalNetInfo();
    if (g_ctlUpper.transfer_init)
        g_ctlUpper.transfer_init();
    _InitializeMiscConfigParams();
    _InitializeDiffServParam();

    forget_temp_server_mac();
    all_led_off();
    reset_flash_counts();

    if (g_ctlUpper.channels_init)
        g_ctlUpper.channels_init();

    char dotted[20];
    if (!g_bdhcp_mode) {
        // _InitializeMiscConfigParams may have changed the boot environment, so the values are
        // read afresh before being published.
        if (GetLocalNetInfo() != 0) {
            mt_printf("GetLocalNetInfo fail\r\n");
            return -1;
        }
        // Each value goes to three places: the configured key, the boot variable and the key
        // ending in _A that shows the address in use.
        const struct {
            const char *key, *bootvar, *shown;
            u32 value;
        } keys[3] = {{"IF0IPADDRESS", "ipaddr", "IF0IPADDRESS_A", own_ip()},
                     {"IF0IPGATEWAY", "gatewayip", "IF0IPGATEWAY_A", g_router_ip},
                     {"IF0IPNETMASK", "netmask", "IF0IPNETMASK_A", g_netmask}};
        for (const auto &k : keys) {
            _Dotted(k.value, dotted, sizeof dotted);
            ConfigSetParam(k.key, dotted);
            setbootenv(k.bootvar, dotted);
            ConfigSetParam(k.shown, dotted);
        }
    } else {
        // With DHCP the interface itself is asked. Locals hold the three answers so that the
        // running addresses change only when all of them arrived.
        u32 ip = 0, mask = 0, gw = 0;
        if (get_my_ip_addr(&ip) < 0 || get_my_netmask_addr(&mask) < 0 ||
            get_my_gateway_addr(&gw) < 0) {
            mt_printf("\n\n\n\nDHCP failed\r\n");
            return -1;
        }
        set_own_ip(ip);
        g_netmask = mask;
        g_router_ip = gw;
        u8 mac[8] = {0};
        if (board_bootenv_ioctl(bootenv_fd(), BOOTENV_REQ_GET_MAC, mac) < 0) {
            fputs("IOCTL_GET_IP fail!", stdout);
            fflush(stdout);
            return -1;
        }
        set_own_mac(mac);
        // Only the keys ending in _A are written here, so leased addresses do not replace the
        // configured ones or the boot variables.
        ConfigSetParam("IF0IPADDRESS_A", _Dotted(own_ip(), dotted, sizeof dotted));
        ConfigSetParam("IF0IPGATEWAY_A", _Dotted(g_router_ip, dotted, sizeof dotted));
        ConfigSetParam("IF0IPNETMASK_A", _Dotted(g_netmask, dotted, sizeof dotted));
    }

    char mac[20];
    snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", own_mac()[0], own_mac()[1],
             own_mac()[2], own_mac()[3], own_mac()[4], own_mac()[5]);
    ConfigSetParam("IF0MAC", mac);
    ConfigCommit();
    // A separate copy for the DSP's frames: a later set_own_mac does not reach it.
    memcpy(aucSrcMacAddr1_g, own_mac(), 6);

    // In network byte order the first octet lies at the lowest address, so the bytes print in
    // dotted order on any processor.
    const u32 ownIp = own_ip();
    const u8 *ip = reinterpret_cast<const u8 *>(&ownIp);
    const u8 *gw = reinterpret_cast<const u8 *>(&g_router_ip);
    const u8 *nm = reinterpret_cast<const u8 *>(&g_netmask);
    const u8 *ks = reinterpret_cast<const u8 *>(&g_kest_ipaddr);
    mt_printf("ip address : %ld.%ld.%ld.%ld\r\n", (long)ip[0], (long)ip[1], (long)ip[2], (long)ip[3]);
    mt_printf("router ip  : %ld.%ld.%ld.%ld\r\n", (long)gw[0], (long)gw[1], (long)gw[2], (long)gw[3]);
    mt_printf("netmask    : %ld.%ld.%ld.%ld\r\n", (long)nm[0], (long)nm[1], (long)nm[2], (long)nm[3]);
    mt_printf("mac        : %02X:%02X:%02X:%02X:%02X:%02X\r\n", own_mac()[0], own_mac()[1],
              own_mac()[2], own_mac()[3], own_mac()[4], own_mac()[5]);
    mt_printf("server ip address : %ld.%ld.%ld.%ld\r\n", (long)ks[0], (long)ks[1], (long)ks[2],
              (long)ks[3]);
    return 0;
}

int init_kalipprot()
{
    if (ptKTSProtInitialize(g_bremote_mode ? 1 : 0) != 0)
        mt_printf(g_bremote_mode ? "ptKTSProtInitialize Fail - remote mode\r\n"
                                 : "ptKTSProtInitialize Fail\r\n");

    main_state().queue_id[APP_MAIN] = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
    if (main_state().queue_id[APP_MAIN] == -1) {
        // Repair the gateway and netmask before trying again after a reboot.
        u32 gw = (own_ip() & htonl(0xFFFFFF00u)) | htonl(1);
        u32 mask = htonl(0xFFFFFF00u);
        char dotted[20];
        ConfigSetParam("IF0IPGATEWAY", _Dotted(gw, dotted, sizeof dotted));
        setbootenv("gatewayip", dotted);
        ConfigSetParam("IF0IPNETMASK", _Dotted(mask, dotted, sizeof dotted));
        setbootenv("netmask", dotted);
        mt_printf("init_kalipprot()\r\n");
        ConfigCommit();
        msleep(800);
        reset_gw("init_kalipprot");
    }
    main_state().queue_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
    memset(main_recv_buf(), 0, sizeof main_recv_buf());

    // Relies on _InitializeDiffServParam having chosen the TOS byte.
    ptPktTxSetIPToSValue(g_ucRtpDSCPParam);
    if (ptPktCmnCheckSTUNEnabled())
        ptPktCmnStartSTUNProc(0, ntohl(g_kest_ipaddr), KLP_UDP_PORT);

    g_siMCSocket = socket(AF_INET, SOCK_DGRAM, 0);

    mt_printf("\r\n==============================\r\n");
    mt_printf("MsgQ_id[APP_MAIN] : %d\r\n", main_state().queue_id[APP_MAIN]);
    mt_printf("MsgQ_id[PROT_TX]  : %d\r\n", main_state().queue_id[PROT_TX]);
    mt_printf("==============================\r\n\r\n");

    if (g_ctlUpper.ppt_check_versions)
        g_ctlUpper.ppt_check_versions();
    return 0;
}

// Leaves the group and joins it again, which makes the kernel announce the membership anew to
// switches and routers. The drop fails harmlessly when the socket was not a member, so its result
// is ignored. group is in network byte order.
static void _Membership(int sock, u32 group)
{
    struct ip_mreq m;
    m.imr_multiaddr.s_addr = group;
    m.imr_interface.s_addr = own_ip();
    setsockopt(sock, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof m);
    msleep(20);
    setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    msleep(10);
}

void mcast_mbship_add_drop()
{
    _Membership(ptPktRxMCSocket(), htonl(PT_MC_GROUP));
}

// Group 0 means the stack's own group on the stack's socket; another group is renewed on
// g_siMCSocket, so init_kalipprot must have run.
void check_mcast_mbship_add_drop(u32 group)
{
    if (group == 0)
        mcast_mbship_add_drop();
    else
        _Membership(g_siMCSocket, group);
}

// Finds out whether frames for a destination must go to the router's MAC. It returns 1 without
// touching mac when the destination is on the board's own network, 1 with the router's MAC filled
// in when it is not, and 0 when the router does not answer. A caller therefore has to give mac a
// meaningful value beforehand.
int check_netmask_with_dstip(u32 destination, u8 *mac)
{
    if ((destination & g_netmask) == (own_ip() & g_netmask))
        return 1;
    sockaddr_in target;
    memset(&target, 0, sizeof target);
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = g_router_ip;
    u8 hw[6];
    if (gethwaddress(0, &target, hw, 2, 100) < 0) {
        mt_printf("fail to get hw address of router\r\n");
        return 0;
    }
    memcpy(mac, hw, 6);
    char dotted[20];
    mt_printf("gateway ip : %s\r\n", _Dotted(g_router_ip, dotted, sizeof dotted));
    mt_printf("gateway mac : %02x%02x%02x%02x%02x%02x\r\n", mac[0], mac[1], mac[2], mac[3], mac[4],
              mac[5]);
    return 1;
}
