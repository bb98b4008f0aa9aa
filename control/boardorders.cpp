// Board-level orders: the board status and the LED flash.
#include "control/boardorders.h"

#include <arpa/inet.h>
#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "control/callid.h"
#include "control/devices.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/restart.h"
#include "control/startup.h"
#include "control/upper.h"
#include "control/ptstack/ptstack.h"
#include "runtime/bootenv.h"
#include "runtime/config.h"
#include "runtime/netif.h"
#include "runtime/print.h"
#include "runtime/trace.h"
#include "runtime/thread.h"

// Builds the board's status and version messages and applies element lists that carry board
// attributes, call server data, statistics orders and upgrades. Many incoming values are read
// through _Value, which hands one out only when enough of its bytes lie inside the list. Results
// go to the parameter store, to the small state variables here or to the hooks of g_ctlUpper.
// Those hooks are tested before they are called, so the orders also work while none is set.
// Outgoing lists are written byte by byte as id, length and value and sent under call_id(0).
// Parameter changes are committed by the method that makes them, except in parse_kest_info.
static u16 g_wlocal_rtpport[8];   // network byte order
static u16 g_nation;
static u8 g_CabinetCheck;
static u8 g_base_codec;
// Packet times in ms that hold until an order changes them. set_packet_times stores its arguments
// as they are, so its callers must pass values already in range.
static u8 g_711_packet = 20;
static u8 g_cxcodec_packet = 30;
static u8 g_permis;

u16 nation() { return g_nation; }
void note_nation(u16 code) { g_nation = code; }
u8 cabinet_check() { return g_CabinetCheck; }
void set_cabinet_check(u8 on) { g_CabinetCheck = on; }
u8 base_codec() { return g_base_codec; }
u8 g711_packet_ms() { return g_711_packet; }
u8 cx_packet_ms() { return g_cxcodec_packet; }
void set_packet_times(u8 g711, u8 cx)
{
    g_711_packet = g711;
    g_cxcodec_packet = cx;
}
u8 permis_mode() { return g_permis; }
void set_permis_mode(u8 on) { g_permis = on; }

// Writes one port element of 42 bytes: id, length 40, then five bytes for each of the eight
// channels. Ports go up by 4 per channel, so base 8002 gives 8002 for channel 1 and 8030 for
// channel 8. The return value is the number of bytes written, which the caller adds to its offset.
static u32 _PutPorts(u8 *p, u8 id, u16 base)
{
    u32 o = 0;
    p[o++] = id;
    p[o++] = 40;
    for (u8 ch = 1; ch <= 8; ch++) {
        const u16 port = static_cast<u16>(base + 4 * (ch - 1));
        p[o++] = ch;
        // The port goes out high byte first whatever the byte order of the processor: 8002 is
        // 0x1F42, sent as 1F 42.
        p[o++] = static_cast<u8>(port >> 8);
        p[o++] = static_cast<u8>(port);
        p[o++] = 0xFF;
        p[o++] = 0xFF;
    }
    return o;
}

// Element 15: per prompt set characters 0, 1, 6-9 of its version and its code.
static u32 _PutPromptVersions(u8 *p)
{
    // Ten blanks, so that character 9, the highest index read below, is still a blank for a set
    // without a version.
    static const char kNone[12] = "          ";
    const char *texts[6];
    u16 codes[6];
    for (int s = 0; s < 6; s++) {
        // The defaults are set before the hook is asked, so a set the hook leaves alone is
        // reported as blanks with code 0. A text the hook supplies must have at least ten readable
        // characters.
        texts[s] = kNone;
        codes[s] = 0;
        if (g_ctlUpper.ppt_version)
            g_ctlUpper.ppt_version(s, &texts[s], &codes[s]);
    }
    u32 o = 0;
    p[o++] = KLP_IE_PROMPT_VERSIONS;
    // Six sets of six characters and a two-byte code make 6 * 8 = 48 bytes, 50 with id and length.
    // A change to the characters picked must change this length and the buffer in
    // send_prompt_version_event.
    p[o++] = 48;
    for (int s = 0; s < 6; s++) {
        for (int i : {0, 1, 6, 7, 8, 9})
            p[o++] = static_cast<u8>(texts[s][i]);
        p[o++] = static_cast<u8>(codes[s] >> 8);
        p[o++] = static_cast<u8>(codes[s]);
    }
    return o;
}

// The elements written here take 183 bytes, and vstatus_tail adds its own after them. Nothing
// checks the room in out, so a new element needs a look at the buffers of the callers.
u16 build_vstatus_msg(u8 *out)
{
    for (u8 ch = 0; ch < 8; ch++)
        g_wlocal_rtpport[ch] = htons(static_cast<u16>(8002 + 4 * ch));
    // The prompt versions are checked first, because _PutPromptVersions further down reports what
    // the upper layer then holds.
    if (g_ctlUpper.ppt_check_versions)
        g_ctlUpper.ppt_check_versions();

    u32 o = 0;
    out[o++] = KLP_IE_BOARD_KIND;
    out[o++] = 1;
    out[o++] = KLP_BOARD_KIND;
    o += _PutPorts(out + o, KLP_IE_RTP_PORT, 8002);
    o += _PutPorts(out + o, KLP_IE_RTCP_PORT, 8003);
    out[o++] = KLP_IE_MAC_ADDR;
    out[o++] = 6;
    memcpy(out + o, own_mac(), 6);
    o += 6;
    out[o++] = KLP_IE_IP_ADDR;
    out[o++] = 4;
    // own_ip is in network byte order. It is turned into host order so that the shifts below put
    // out the first address byte first on any processor.
    const u32 ip = ntohl(own_ip());
    out[o++] = static_cast<u8>(ip >> 24);
    out[o++] = static_cast<u8>(ip >> 16);
    out[o++] = static_cast<u8>(ip >> 8);
    out[o++] = static_cast<u8>(ip);
    out[o++] = KLP_IE_PORT;
    out[o++] = 2;
    out[o++] = static_cast<u8>(KLP_UDP_PORT >> 8);
    out[o++] = static_cast<u8>(KLP_UDP_PORT);
    out[o++] = KLP_IE_CHANNEL_COUNT;
    out[o++] = 1;
    out[o++] = KLP_CHANNEL_COUNT;
    out[o++] = KLP_IE_VERSION;
    out[o++] = 4;
    // Character 1 is left out, so a version text such as "5.012" is sent as the four characters
    // 5012.
    for (int i : {0, 2, 3, 4})
        out[o++] = static_cast<u8>(g_ascVersion[i]);
    out[o++] = KLP_IE_BUILD_DATE;
    out[o++] = 11;
    memcpy(out + o, g_ascRevDate, 11);
    o += 11;
    out[o++] = KLP_IE_VOICE_PORTS;
    out[o++] = 1;
    out[o++] = KLP_CHANNEL_COUNT;
    o += _PutPromptVersions(out + o);
    out[o++] = KLP_IE_SVC_SWITCH;
    out[o++] = 1;
    out[o++] = take_svc_switch();
    o += vstatus_tail(out + o);
    return static_cast<u16>(o);
}

void send_vstatus_msg()
{
    // Holds the 183 fixed bytes and leaves 17 for vstatus_tail.
    u8 list[200];
    const u16 len = build_vstatus_msg(list);
    send_kalip_msg(call_id(0), KLP_EVT_STATUS, len, list, str_kesp_ipaddr);
    // The connections are given up only after the status has been handed to send_kalip_msg.
    if (g_ctlUpper.destroy_connections)
        g_ctlUpper.destroy_connections();
}

void process_led_flash(u8 on)
{
    // A playing or recording channel keeps its own LEDs.
    if (how_many_idle_ch() < CTL_CHANNELS) {
        led_flash_request(false);
        return;
    }
    led_flash_request(on != 0);
}

u8 how_many_idle_ch()
{
    // Without an upper layer all channels count as idle, so process_led_flash then follows the
    // order as given.
    return g_ctlUpper.idle_channels ? g_ctlUpper.idle_channels() : CTL_CHANNELS;
}

void send_prompt_version_event()
{
    if (g_ctlUpper.ppt_check_versions)
        g_ctlUpper.ppt_check_versions();
    // Exactly the 50 bytes that _PutPromptVersions writes.
    u8 list[50];
    const u32 n = _PutPromptVersions(list);
    send_kalip_msg(call_id(0), KLP_EVT_VERSIONS, static_cast<i32>(n), list, str_kesp_ipaddr);
}

// Wraps n bytes of cabinet data in a sub-element inside a sub-list element and sends them. Returns
// 1 after handing the message on, and 0 when the cabinet check is off or the arguments do not fit.
// An empty message with n = 0 is allowed, and data may then be null.
int Send_CabinetCheck_Msg(u32 n, const u8 *data)
{
    // Four header bytes and 252 data bytes fill the list of 256. The outer length n + 2 is then
    // 254 and still fits its single byte.
    if (!g_CabinetCheck || n > 252 || (n && !data))
        return 0;
    u8 list[256];
    list[0] = KLP_IE_SUB_LIST;
    list[1] = static_cast<u8>(n + 2);
    list[2] = KLP_SUB_IE_CABINET_DATA;
    list[3] = static_cast<u8>(n);
    if (n)
        memcpy(list + 4, data, n);
    send_kalip_msg(call_id(0), KLP_EVT_VERSIONS, static_cast<i32>(n + 4), list, str_kesp_ipaddr);
    return 1;
}

// Value of an element with at least need bytes inside the list, or null.
static const u8 *_Value(const u8 *list, u16 length, u8 id, u16 need)
{
    const u8 *ie = search_ie(list, id, length);
    // Ids from KLP_IE_ONE_BYTE up stand alone without length and value, so there is nothing to
    // point at two bytes further on.
    if (!ie || id >= KLP_IE_ONE_BYTE || kalip_ie_value_len(list, length, ie) < need)
        return nullptr;
    return ie + 2;
}

// A packet interval: a non-zero multiple of step up to the limit, else dflt.
static u8 _Interval(u8 p, u8 step, u8 limit, u8 dflt)
{
    // With step 20, limit 90 and default 20, a value of 60 is kept, while 50 and 100 both give 20.
    // The test for zero is needed because 0 is a multiple of every step.
    return (p != 0 && p % step == 0 && p <= limit) ? p : dflt;
}

// Applies the attributes found in the list; an absent element leaves its setting as it was. The
// elements are looked up by id, so their order in the list does not matter, but the order of the
// steps here does: the base codec comes before the packet times that depend on it.
void set_board_attributes(u8 *elements, u16 length)
{
    if (const u8 *v = _Value(elements, length, KLP_IE_NATION, 2))
        g_nation = static_cast<u16>(v[0] | (v[1] << 8));
    if (const u8 *v = _Value(elements, length, KLP_IE_BASE_CODEC, 1))
        g_base_codec = v[0];

    if (const u8 *ie = search_ie(elements, KLP_IE_PACKET_TIMES, length)) {
        const u16 n = kalip_ie_value_len(elements, length, ie);
        const u8 *v = ie + 2;
        // The value is a row of pairs, codec and packet time. The bound off + 1 < n drops a lone
        // last byte, so n = 5 gives two pairs.
        for (u16 off = 0; off + 1 < n; off += 2) {
            const u8 c = v[off], p = v[off + 1];
            if (c == 0 || c == 8)
                g_711_packet = (p == 0 || p > 20) ? 20 : p;
            else if (c == 2 && g_base_codec == 2)
                g_cxcodec_packet = _Interval(p, 20, 90, 20);
            else if (c == 4 && g_base_codec == 4)
                g_cxcodec_packet = _Interval(p, 30, 90, 30);
            else if (c == 18 && g_base_codec == 18)
                g_cxcodec_packet = _Interval(p, 10, 90, 10);
        }
    }

    if (const u8 *v = _Value(elements, length, KLP_IE_DSCP, 1)) {
        const u8 d = v[0];
        // The value 255 stands for switched off. It is not stored, so the socket options below
        // keep using the code point already held, while SetDiffServCodePointAll writes the
        // disabled setting.
        if (d < 255)
            set_own_dscp(d);
        // The code point fills the upper six bits of the IP type-of-service byte, hence the factor
        // 4: code point 46 becomes 184, or 0xB8.
        const int rc = setipoptions(static_cast<u32>(own_dscp()) * 4, 128);
        if (rc < 0)
            mt_printf("Error!!! DIFFSERV Setting : err = %d, DSCP = 0x%02x\n", rc, own_dscp() * 4);
        ptPktTxSetIPToSValue(static_cast<u8>(own_dscp() * 4));
        SetDiffServCodePointAll(d);
    }

    if (const u8 *v = _Value(elements, length, KLP_IE_SYSTEM_TIME, 7)) {
        // The clock is set by each such element, while set_systemUptime keeps the first text it
        // has recorded.
        setSystemTime(v);
        set_systemUptime(v);
    }

    if (const u8 *ie = search_ie(elements, KLP_IE_SUB_LIST, length)) {
        const u16 n = kalip_ie_value_len(elements, length, ie);
        const u8 *v = ie + 2;
        bool have_flag = false, have_number = false;
        u16 number = 0;
        // Walks the sub-elements by hand to pick up both cabinet values in whatever order they
        // come. A sub-element that would run past n ends the walk, and what was read before it
        // still counts.
        for (u16 off = 0; off < n;) {
            if (v[off] >= KLP_IE_ONE_BYTE) {
                off++;   // one-byte sub-element
                continue;
            }
            if (off + 2 > n)
                break;
            const u8 id = v[off], len = v[off + 1];
            if (off + 2 + len > n)
                break;
            if (id == KLP_SUB_IE_CABINET_CHECK && len >= 1) {
                g_CabinetCheck = v[off + 2];
                have_flag = true;
                mt_printf("check cabinet : %d \r\n", g_CabinetCheck);
            } else if (id == KLP_SUB_IE_CABINET_NUMBER && len >= 2) {
                number = static_cast<u16>((v[off + 2] << 8) | v[off + 3]);
                // The number 0xFFFF means that no cabinet number is given. If the sub-element is
                // repeated, the last one decides.
                have_number = number != 0xFFFF;
                mt_printf("cabinet # : %d \r\n", number);
            }
            off = static_cast<u16>(off + 2 + len);
        }
        // The PSU is told once, after the walk, when flag and number are both known. A number
        // without a flag sends nothing.
        if (have_flag) {
            if (have_number) {
                // Flag 1 with number 0x0102 gives the four bytes 01 00 01 02; without a number the
                // flag goes alone as one byte.
                const u8 ctl[4] = {g_CabinetCheck, 0, static_cast<u8>(number >> 8), static_cast<u8>(number)};
                if (g_ctlUpper.psu_ctrl)
                    g_ctlUpper.psu_ctrl(ctl, 4);
            } else if (g_ctlUpper.psu_ctrl) {
                g_ctlUpper.psu_ctrl(&g_CabinetCheck, 1);
            }
        }
    }
}

// Turns the seven time bytes into the text of the start time. The order is day, month, year,
// weekday with 0 for Monday, hour, minute, second: 5, 3, 24, 1, 9, 7, 2 becomes "09:07:02, Mar
// 5(Tue) 2024".
void set_systemUptime(const u8 t[7])
{
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char *const days[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Once a start text is held, later time elements must not replace it, or the board would seem
    // to have started again.
    if (system_up_text()[0])
        return;
    char year[8];
    // Two-digit years from 90 on belong to the last century: 95 gives 1995 and 24 gives 2024.
    snprintf(year, sizeof year, t[2] > 89 ? "19%02d" : "20%02d", t[2] % 100);
    // A month or weekday out of range gives an empty text instead of reading outside the tables.
    const char *month = (t[1] >= 1 && t[1] <= 12) ? months[t[1] - 1] : "";
    const char *day = t[3] <= 6 ? days[t[3]] : "";
    char text[50];
    snprintf(text, sizeof text, "%02d:%02d:%02d, %s %d(%s) %s", t[4], t[5], t[6], month, t[0], day,
             year);
    note_system_up(text);
}

// Writes the six bits with the highest first, so 46 becomes "101110". The buffer needs seven bytes
// for the closing zero.
static void _Bits6(u8 d, char *out)
{
    for (int i = 0; i < 6; i++)
        out[i] = (d & (0x20 >> i)) ? '1' : '0';
    out[6] = '\0';
}

// Stores the marking class of a code point in the parameters, once for the interface and once for
// RTP. The assured forwarding and user-defined classes also need the bit text, since the class
// name alone does not tell the code point; for the default class and expedited forwarding the name
// is enough.
void SetDiffServCodePointAll(u8 d)
{
    if (d == 255) {
        ConfigSetParam("IF0DIFFSERV", "DISABLED");
        ConfigSetParam("DIFFSERV_RTP", "DISABLED");
        ConfigCommit();
        return;
    }
    ConfigSetParam("IF0DIFFSERV", "ENABLED");
    ConfigSetParam("DIFFSERV_RTP", "ENABLED");
    // A code point has six bits, so higher bits are dropped before the choice below: 110 (0x6E) is
    // treated as 46 (0x2E).
    if (d & 0xC0)
        d &= 0x3F;
    char bits[8];
    _Bits6(d, bits);
    const char *cls;
    switch (d) {
    case 0:
        cls = "PHB_DE";
        break;
    // The twelve assured forwarding code points are 8 * class + 2 * drop precedence, with classes
    // 1 to 4 and precedences 1 to 3: class 3 with precedence 1 gives 26.
    case 10: case 12: case 14: case 18: case 20: case 22:
    case 26: case 28: case 30: case 34: case 36: case 38:
        cls = "PHB_AF";
        ConfigSetParam("IF0PHBAF", bits);
        ConfigSetParam("PHBAF_RTP", bits);
        break;
    case 46:
        cls = "PHB_EF";
        break;
    default:
        cls = "PHB_UD";
        ConfigSetParam("IF0DSCPUD", bits);
        ConfigSetParam("DSCPUD_RTP", bits);
        break;
    }
    ConfigSetParam("IF0PHBCLASS", cls);
    ConfigSetParam("PHBCLASS_RTP", cls);
    ConfigCommit();
}

static void _MacText(const u8 *m, char *out, size_t size)
{
    snprintf(out, size, "%02x%02x%02x%02x%02x%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// Takes over the call server's addresses from a list and returns 0 in every case. Port and router
// are only printed. The parameters are set here without a ConfigCommit, unlike in change_cm_mac.
int parse_kest_info(u16 length, u8 *elements)
{
    char text[20];
    if (const u8 *v = _Value(elements, length, KLP_IE_KESP_MAC_ADDR, 6)) {
        _MacText(v, text, sizeof text);
        mt_printf("macaddr[%s], str_kesp_macaddr[%s]\r\n", text, str_kesp_macaddr);
        // Both texts are lower-case hex without separators, so a plain compare finds a change and
        // an unchanged MAC is not written again.
        if (strcmp(text, str_kesp_macaddr) != 0) {
            snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "%s", text);
            ConfigSetParam("KESPMACADDRESS", str_kesp_macaddr);
            MacStrToHex(g_oKESPMacAddr, str_kesp_macaddr);
        }
        if (const u8 *d = _Value(elements, length, KLP_IE_DIRECT_SEND_MAC, 6)) {
            // The direct-send MAC replaces the binary address, while str_kesp_macaddr keeps the
            // server's own MAC. This step must therefore follow MacStrToHex above.
            memcpy(g_oKESPMacAddr, d, 6);
            _MacText(d, text, sizeof text);
            ConfigSetParam("KESPDIRECTSENDMAC", text);
        } else {
            ConfigSetParam("KESPDIRECTSENDMAC", "000000000000");
        }
    }
    if (const u8 *v = _Value(elements, length, KLP_IE_KESP_IP_ADDR, 4)) {
        u32 ip;
        // Copied rather than cast, because the value may lie at an odd address. The bytes stay in
        // network order, as kest_ip holds them.
        memcpy(&ip, v, 4);
        mt_printf("ipaddr[%lx], g_kest_ipaddr[%lx]\r\n", static_cast<unsigned long>(ip),
                  static_cast<unsigned long>(kest_ip()));
        if (ip != kest_ip()) {
            snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
            ConfigSetParam("KESPIPADDRESS", str_kesp_ipaddr);
            set_kest_ip(ip);
        }
    }
    if (const u8 *v = _Value(elements, length, KLP_IE_KESP_PORT, 2))
        mt_printf("kesp_port[%d]\r\n", (v[0] << 8) | v[1]);
    if (const u8 *v = _Value(elements, length, KLP_IE_KESP_NETMASK, 4)) {
        u32 mask;
        memcpy(&mask, v, 4);
        set_kest_netmask(mask);
        snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
        ConfigSetParam("KESPIPNETMASK", text);
        mt_printf("kesp_netmask[%lx]\r\n", static_cast<unsigned long>(kest_netmask()));
    }
    if (const u8 *v = _Value(elements, length, KLP_IE_KESP_ROUTER, 4)) {
        u32 r;
        memcpy(&r, v, 4);
        mt_printf("kesp_routerip[%lx]\r\n", static_cast<unsigned long>(r));
    }
    return 0;
}

void change_cm_mac(u8, u8 *elements, u16 length)
{
    const u8 *ie = search_ie(elements, KLP_IE_MAC_ADDR, length);
    if (!ie)
        return;
    // Both the stated length and the length that really lies inside the list must be 6, so a
    // cut-off or overlong element is refused.
    if (ie[1] != 6 || kalip_ie_value_len(elements, length, ie) != 6) {
        mt_printf("check command!!\r\n");
        return;
    }
    char text[20];
    _MacText(ie + 2, text, sizeof text);
    // The same MAC again ends the order here and spares the store a commit.
    if (strcmp(text, str_kesp_macaddr) == 0)
        return;
    snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "%s", text);
    ConfigSetParam("KESPMACADDRESS", str_kesp_macaddr);
    MacStrToHex(g_oKESPMacAddr, str_kesp_macaddr);
    ConfigCommit();
    mt_printf("\r\nchanged mac address => %s\r\n", str_kesp_macaddr);
}

void Cmd_Stat_Req(u8, u8 *elements, u16 length)
{
    const u8 *ind = _Value(elements, length, NMS_IE_STAT_IND, 1);
    if (!ind) {
        if (trace_switch(TR_NMS))
            mt_printf("NMS_IE_STAT_IND is missing\r\n");
        return;
    }
    // Whatever is not a start goes up as item 0 with the whole list; no item element is needed for
    // it.
    if (ind[0] != NMS_STAT_START) {
        if (g_ctlUpper.stat_order)
            g_ctlUpper.stat_order(0, length, elements);
        return;
    }
    const u8 *item = _Value(elements, length, NMS_IE_STAT_ITEM, 1);
    if (!item)
        return;
    if (item[0] == NMS_STAT_PACKET || item[0] == NMS_STAT_VOICE) {
        if (g_ctlUpper.stat_order)
            g_ctlUpper.stat_order(item[0], length, elements);
    } else if (trace_switch(TR_NMS))
        mt_printf("STAT_ITEM(%d) is invalid\r\n", item[0]);
}

void Cmd_Line_Control(u8, u8 *elements, u16 length)
{
    const u8 *item = _Value(elements, length, NMS_IE_CTRL_ITEM, 1);
    if (!item) {
        if (trace_switch(TR_NMS))
            mt_printf("Cmd_Line_Control :: ie(0x01 => NMS_IE_CTRL_ITEM) search fail\r\n");
        return;
    }
    if (item[0] == NMS_CTRL_LINE_STATUS) {
        if (g_ctlUpper.line_status)
            g_ctlUpper.line_status(elements, length);
    }
    else if (trace_switch(TR_NMS))
        mt_printf("Unassigned Ctrl Item (%d)\r\n", item[0]);
}

// Exercises the parameter store: ten keys are written and then emptied, with a commit after each
// step. The return value is that of the last emptying commit, or -1 when the closing commit of
// CCTEST1 fails.
int rumo_cctest()
{
    char key[16], val[16];
    int rc = 0;
    for (int i = 1; i <= 10; i++) {
        snprintf(key, sizeof key, "CCTEST%d", i);
        snprintf(val, sizeof val, "YES%d", i);
        ConfigSetParam(key, val);
        rc = ConfigCommit();
    }
    for (int i = 1; i <= 10; i++) {
        snprintf(key, sizeof key, "CCTEST%d", i);
        ConfigSetParam(key, "");
        rc = ConfigCommit();
    }
    ConfigSetParam("CCTEST1", "TEST");
    return ConfigCommit() == 0 ? rc : -1;
}

static void _ShowText(const char *label, const char *text)
{
    if (text[0])
        mt_printf("%s%s\r\n", label, text);
    else
        mt_printf("%snull\r\n", label);
}

// The two sender domains the console can choose between; nothing else
// reads the choice.
static const char *const kSenderDomain[2] = {"mail.vmboard.local", "vmboard.local"};

void change_sender_domain()
{
    // Mode 1 goes with the first domain and mode 0 with the second, so the index is the reverse of
    // the new mode. Any other mode is left as it is, without a message.
    if (g_permis == 0) {
        g_permis = 1;
        mt_printf("smtp> client changed to %s\r\n", kSenderDomain[0]);
    } else if (g_permis == 1) {
        g_permis = 0;
        mt_printf("smtp> client changed to %s\r\n", kSenderDomain[1]);
    }
}

void show_geo_info()
{
    mt_printf("\r\n --- CCM & LCM Information ---\r\n");
    _ShowText(" CCM IP : ", g_szCCMIpAddr);
    _ShowText(" CCM MAC: ", g_szCCMMacAddr);
    _ShowText(" LCM IP : ", g_szLCMIpAddr);
    _ShowText(" LCM MAC: ", g_szLCMMacAddr);
    for (int k = 0; k < 8; k++) {
        if (g_geoccmip[k][0])
            mt_printf(" geo ccm ip[%d] : %s\r\n", k, g_geoccmip[k]);
        else
            mt_printf(" geo ccm ip[%d] : null\r\n", k);
    }
    mt_printf("\r\n --- Server Information ---\r\n");
    mt_printf(" Server IP : %s\r\n", str_kesp_ipaddr);
    mt_printf(" Server MAC: %s\r\n\r\n", str_kesp_macaddr);
}

// Stores an upgrade order in the parameters and starts the download through the upper layer.
// Returns that hook's result, or -1 when the file name is too long or no hook is set.
int config_upgrade(u8 *elements, u16 length, u8 commitFirst)
{
    // A file name the store cannot hold would leave the previous one in
    // force: the order is refused before anything changes.
    const u8 *file = search_ie(elements, KLP_UPGR_IE_FILENAME, length);
    const u16 file_len = file ? kalip_ie_value_len(elements, length, file) : 0;
    if (file_len > CONFIG_TEXT_MAX) {
        mt_printf("config_upgrade: file name of %u bytes refused\r\n", static_cast<unsigned>(file_len));
        return -1;
    }

    mt_printf("config_upgrade_disable1\r\n");
    watchdog_disable();

    // Must hold CONFIG_TEXT_MAX characters and the closing zero, because the file name is copied
    // here with only the length check above.
    char text[132];
    if (const u8 *v = _Value(elements, length, KLP_UPGR_IE_SERVER, 4)) {
        snprintf(text, sizeof text, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
        ConfigSetParam("UPGR_SERV", text);
    } else {
        // A missing server or file name is stored as empty, so that nothing from an earlier order
        // stays in force.
        ConfigSetParam("UPGR_SERV", "");
    }
    if (file) {
        memcpy(text, file + 2, file_len);
        text[file_len] = '\0';
        ConfigSetParam("UPGR_FILENAME", text);
    } else {
        ConfigSetParam("UPGR_FILENAME", "");
    }
    // The method is read before the mode, because value 1 of the mode means FIXED for TFTP but
    // PASV for FTP.
    u8 method = 0;
    if (const u8 *v = _Value(elements, length, KLP_UPGR_IE_METHOD, 1)) {
        method = v[0];
        ConfigSetParam("UPGR_METHOD", method == KLP_UPGR_TFTP ? "TFTP" : "FTP");
    }
    if (const u8 *v = _Value(elements, length, KLP_UPGR_IE_MODE, 1)) {
        if (method == KLP_UPGR_TFTP)
            ConfigSetParam("UPGR_MODE", v[0] == 1 ? "FIXED" : "");
        else if (method == KLP_UPGR_FTP)
            ConfigSetParam("UPGR_MODE", v[0] == 1 ? "PASV" : "");
    }
    // On request the details are committed on their own before UPGRADE is set to YES, so the mark
    // is added to details already stored.
    if (commitFirst)
        ConfigCommit();
    ConfigSetParam("UPGRADE", "YES");
    ConfigSetParam("RESETCOUNT", "0000");
    ConfigCommit();
    mt_printf("config_upgrade_disable2\r\n");
    watchdog_disable();

    return g_ctlUpper.download_start ? g_ctlUpper.download_start(method) : -1;
}
