// The console's and the web pages' view of the agent.
#include "lldp/views.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lldp/lldp.h"
#include "lldp/port.h"
#include "lldp/values.h"
#include "runtime/config.h"
#include "runtime/phy.h"
#include "runtime/print.h"

namespace {

// Shows the LLDP agent's state in two ways: whole pages on the console, chosen by command words in
// mnt_lldp_process, and single values as text for the web pages, chosen by name in
// get_lldp_http_value. Both draw on the same mnt_ helpers. These take port data from
// lldp_port_view_get, fixed data from the constants of values.h and the policy from the board's
// current settings, while the advertised texts are read straight from their slots. The set command
// is the part that writes: it stores the enable flags first and then applies them to the running
// agent.
constexpr size_t kHttpValue = 128;

const char *on_off(u8 v) { return v ? "On" : "Off"; }

// The type is the index, so the board's own value 2 gives Endpoint Class II. Being unsigned, it
// needs only the upper bound checked.
const char *device_type_name(u8 t)
{
    static const char *const names[] = {"Type Not Defined", "Endpoint Class I", "Endpoint Class II",
                                        "Endpoint Class III", "Network Connectivity"};
    return t <= 4 ? names[t] : "Error";
}

// Application types count from 1, hence the t - 1: type 1 is Voice and type 8 Video Signaling. 0
// and everything above 8 read as Reserved.
const char *application_name(u8 t)
{
    static const char *const names[] = {"Voice",           "Voice Signaling",    "Guest Voice",
                                        "Guest Voice Signaling", "Softphone Voice", "Video Conferencing",
                                        "Streaming Video", "Video Signaling"};
    return t >= 1 && t <= 8 ? names[t - 1] : "Reserved";
}

// Policy bytes split as the pages show them.
struct Policy {
    u8 app;
    // Bits 0x80 and 0x40 of the first policy byte.
    bool unknown, tagged;
    // 12 bits, 0 to 4095; 0 when the policy is untagged.
    u16 vlan;
    // Three bits and six bits, so 0 to 7 and 0 to 63.
    u8 prio, dscp;
};

// Decodes the same bytes the network policy TLV carries instead of reading the board's settings,
// so the pages show what is advertised. The bytes 1, 0x40, 0xC9, 0x6E come out as voice, tagged,
// VLAN 100, priority 5, DSCP 46. The unknown flag stays false, because get_lldp_network_policy
// does not set that bit.
Policy advertised_policy()
{
    u8 b[4];
    mnt_lldp_or_tia_med_get_network_policy(b);
    Policy p{};
    p.app = b[0];
    p.unknown = (b[1] & 0x80) != 0;
    p.tagged = (b[1] & 0x40) != 0;
    // The first byte's flags end up above bit 11 after the shift, and the mask removes them.
    p.vlan = static_cast<u16>(((b[1] * 256 + b[2]) >> 1) & 0xFFF);
    // The priority's top bit is the lowest bit of b[2], its other two are the highest of b[3].
    p.prio = static_cast<u8>((b[3] >> 6) + (b[2] & 1) * 4);
    p.dscp = static_cast<u8>(b[3] & 0x3F);
    return p;
}

void page_help()
{
    mt_printf("\r\n");
    mt_printf("lldp main command \r\n");
    mt_printf("lldp show    : display all LLDP items \r\n");
    mt_printf("lldp set x x : LLDP & MED Enable/Disable (1:On, 0:Off) \r\n");
    mt_printf("lldp basic   : LLDP Basic Mangement \r\n");
    mt_printf("lldp med     : TIA LLDP-MED  \r\n");
    mt_printf("lldp trace on/off \r\n");
    mt_printf("\r\n");
}

void page_basic()
{
    // The helpers that fill these take no size and are bounded by 64 themselves, so the arrays
    // must not be made smaller.
    char chassis[64], port[64];
    mt_printf("\r\n");
    mt_printf("== LLDP Enabled/Disabled == \r\n");
    mt_printf("LLDP                     : %s \r\n", lldp_enabled() ? "Enabled" : "Disabled");
    mt_printf("LLDP-MED                 : %s \r\n", lldp_med_enabled() ? "Enabled" : "Disabled");
    mt_printf("\r\n");
    mt_printf("== LLDP Basic Information == \r\n");
    mt_printf("Chassis ID               : %s \r\n", mnt_lldp_basic_get_chassis_id(chassis));
    mt_printf("Port ID                  : %s \r\n", mnt_lldp_basic_get_port_id(port));
    // Reads 0 when there is no port view to take it from.
    mt_printf("Time-to-live             : %d \r\n", mnt_lldp_basic_get_ttl());
}

void page_optional()
{
    char desc[16], mgmt[64];
    mt_printf("\r\n");
    mt_printf("== LLDP Optional Information == \r\n");
    mt_printf("Port Description         : %s \r\n", mnt_lldp_optional_get_port_description(desc, sizeof desc));
    mt_printf("System Name              : %s \r\n", lldp_value_text(LLDP_SYS_NAME));
    mt_printf("System Description       : %s \r\n", lldp_value_text(LLDP_SYS_DESC));
    const u16 caps = mnt_lldp_optional_get_system_capabilities();
    // Tests single bits, so a value with several set prints several names. The 32 that
    // lldp_init_val sets prints as 0020 (Telephone).
    mt_printf("System Capabilities      : %04x (", caps);
    if (caps & 0x04) mt_printf("MAC Bridge");
    if (caps & 0x10) mt_printf("Router");
    if (caps & 0x20) mt_printf("Telephone");
    if (caps & 0x80) mt_printf("Station Only");
    mt_printf(")\r\n");
    mnt_lldp_optional_get_management_address(mgmt);
}

// Mixes two sources: support, media and attachment unit are the advertised constants, while the
// auto-negotiation status is asked of the PHY when the page is printed.
void page_802_3()
{
    u8 m[6];
    mnt_lldp_or_802_3_get_mac_phy(m);
    // Start at 0, so a call that leaves autoneg alone reads as not enabled. full and speed are
    // there because the call takes them; the page does not show them.
    u32 autoneg = 0, full = 0, speed = 0;
    RdPsysLinkSet(1, &autoneg, &full, &speed);
    // Joins two bytes, high one first: 0x24 and 0x00 give 0x2400, which has both bits tested
    // below. The 0x20 and 0x04 in the printed lines are those bits as seen in the high byte alone.
    const u16 pmd = static_cast<u16>(m[2] << 8 | m[3]);
    const u16 mau = static_cast<u16>(m[4] << 8 | m[5]);
    mt_printf("\r\n");
    mt_printf("== LLDP IEEE 802.3 MAC/PHY Information == \r\n");
    mt_printf("Auto-negotiation support : %s \r\n", m[1] ? "supported" : "not supported");
    mt_printf("Auto-negotiation status  : %s \r\n", autoneg ? "enabled" : "not enabled");
    mt_printf("Physical Media Dependent : %04x \r\n", pmd);
    if (pmd & 0x2000) mt_printf("                  - 0x20 : 10Base-T (Full duplex mode) \r\n");
    if (pmd & 0x0400) mt_printf("                  - 0x04 : 100Base-Tx (Full duplex mode) \r\n");
    mt_printf("Medium Attachment Unit   : %04x ", mau);
    if (mau == 2) mt_printf("(Thick coax) \r\n");
    else if (mau == 16) mt_printf(" (100BaseTXFD)");
    else mt_printf("Unknown");
}

void page_med_capabilities()
{
    u8 c[3];
    mnt_lldp_or_tia_med_get_capabilties(c);
    const u16 caps = static_cast<u16>(c[0] << 8 | c[1]);
    // Words one capability bit. With the advertised 0x0023 the bits 0x0001, 0x0002 and 0x0020 read
    // as supported and the other three as not supported.
    auto sup = [caps](u16 bit) { return caps & bit ? "(supported)" : "(not supported)"; };
    mt_printf("\r\nCapabilities             : 0x%04x \r\n", caps);
    mt_printf("                - 0x0001 : LLDP-MED Capabilties %s \r\n", sup(0x0001));
    mt_printf("                - 0x0002 : Network Policy %s \r\n", sup(0x0002));
    mt_printf("                - 0x0004 : Location Identification %s \r\n", sup(0x0004));
    mt_printf("                - 0x0008 : Extended Power Via MDI-PSE %s \r\n", sup(0x0008));
    mt_printf("                - 0x0010 : Extended Power Via MDI-PD %s \r\n", sup(0x0010));
    mt_printf("                - 0x0020 : Inventory %s \r\n", sup(0x0020));
    mt_printf("\r\n");
    mt_printf("Class Type               : %02x ", c[2]);
    mt_printf("(%s) \r\n ", device_type_name(c[2]));
}

void page_policy()
{
    // Taken once for the whole page, so all lines describe the same set of policy bytes even if
    // the switch sends a new policy while they print.
    const Policy p = advertised_policy();
    mt_printf("\r\n");
    mt_printf("Application Type         : %02x ", p.app);
    mt_printf("(%s) \r\n", application_name(p.app));
    mt_printf("Unknown Policy           : %s \r\n", p.unknown ? "Unknown" : "defined");
    mt_printf("Tagged Flag              : %s \r\n", p.tagged ? "IEEE 802.1Q" : "untagged");
    mt_printf("VLAN ID                  : %d \r\n", p.vlan);
    mt_printf("Layer 2 Priority         : %d \r\n", p.prio);
    mt_printf("DSCP Value               : %d \r\n", p.dscp);
}

// Prints the slots as they are, so an empty value still gets its label here although no TLV is
// built for it.
void page_inventory()
{
    mt_printf("\r\n");
    mt_printf("Hardware Revision        : %s\r\n", lldp_value_text(LLDP_HARD_REV));
    mt_printf("Firmware Revision        : %s\r\n", lldp_value_text(LLDP_FIRM_REV));
    mt_printf("Software Revision        : %s\r\n", lldp_value_text(LLDP_SOFT_REV));
    mt_printf("Serial Number            : %s\r\n", lldp_value_text(LLDP_SERIAL_N));
    mt_printf("Manufacturer Name        : %s\r\n", lldp_value_text(LLDP_MAN_NAME));
    mt_printf("Model Name               : %s\r\n", lldp_value_text(LLDP_MOD_NAME));
    mt_printf("Asset ID                 : %s\r\n", lldp_value_text(LLDP_ASSET_ID));
    mt_printf("\r\n");
}

void page_med()
{
    page_802_3();
    page_med_capabilities();
    page_policy();
    page_inventory();
}

// "set a b": both 0 or 1, else the usage line.
void set_command(int count, char **words)
{
    // The count includes the words lldp and set, so the two flags are words 2 and 3. With another
    // count -1 stands in, and the words are not read.
    const int a = count == 4 ? std::atoi(words[2]) : -1;
    int b = count == 4 ? std::atoi(words[3]) : -1;
    if (count != 4 || a < 0 || a > 1 || b < 0 || b > 1) {
        mt_printf("\r\nlldp set x x : LLDP & MED Enable/Disable (1:On, 0:Off)\r\n");
        return;
    }
    // MED cannot be on without LLDP, the same rule lldp_init_val keeps: "set 0 1" is stored and
    // applied as 0 0.
    if (a == 0) b = 0;
    // These are the keys lldp_init_val reads, so the choice holds at the next start as well.
    ConfigSetParam("LLDP_CTRL_LAN1", a == 1 ? "1" : "0");
    ConfigSetParam("LLDP_MEDCTRL_LAN1", b == 1 ? "1" : "0");
    ConfigCommit();
    // Going from off to on also needs LLDPService. The old flag has to be tested before it is
    // overwritten, or this change would go unnoticed, and both new flags are in place before the
    // call. Other changes only set the flags.
    if (a == 1 && lldp_enabled() == 0) {
        set_lldp_enabled(u8(1));
        set_lldp_med_enabled(static_cast<u8>(b));
        LLDPService();
        return;
    }
    set_lldp_enabled(static_cast<u8>(a));
    set_lldp_med_enabled(static_cast<u8>(b));
    mt_printf("LLDP : %s, MED : %s \r\n", on_off(static_cast<u8>(a)), on_off(static_cast<u8>(b)));
}

} // namespace

// buffer must hold 64 bytes. The chassis ID is the port's IPv4 address with its four decimal parts
// joined by colons; it is an empty text when there is no port view. The buffer is returned so that
// the call can stand as a printf argument.
char *mnt_lldp_basic_get_chassis_id(char *buffer)
{
    lldp_port_view v;
    if (!lldp_port_view_get(&v)) buffer[0] = 0;
    else std::snprintf(buffer, 64, "%d:%d:%d:%d", v.source_ipaddr[0], v.source_ipaddr[1], v.source_ipaddr[2], v.source_ipaddr[3]);
    return buffer;
}

// Same contract as mnt_lldp_basic_get_chassis_id, with the source MAC address as six hex pairs.
char *mnt_lldp_basic_get_port_id(char *buffer)
{
    lldp_port_view v;
    if (!lldp_port_view_get(&v)) buffer[0] = 0;
    else
        std::snprintf(buffer, 64, "%02x:%02x:%02x:%02x:%02x:%02x", v.source_mac[0], v.source_mac[1],
                      v.source_mac[2], v.source_mac[3], v.source_mac[4], v.source_mac[5]);
    return buffer;
}

u16 mnt_lldp_basic_get_ttl()
{
    lldp_port_view v;
    return lldp_port_view_get(&v) ? v.txTTL : 0;
}

char *mnt_lldp_optional_get_port_description(char *buffer, size_t size)
{
    lldp_port_view v;
    // Without room for even a terminator the buffer is left untouched.
    if (size == 0) return buffer;
    if (!lldp_port_view_get(&v)) buffer[0] = 0;
    else std::snprintf(buffer, size, "%.*s", static_cast<int>(sizeof v.if_name), v.if_name);
    return buffer;
}

u16 mnt_lldp_optional_get_system_capabilities() { return get_lldp_capabilities(); }

// buffer must hold 64 bytes. It gets a text in both cases; the result tells them apart, 0 with the
// word NULL when there is no port view, 1 with the address and interface number.
int mnt_lldp_optional_get_management_address(char *buffer)
{
    lldp_port_view v;
    if (!lldp_port_view_get(&v)) {
        std::snprintf(buffer, 64, "NULL");
        return 0;
    }
    std::snprintf(buffer, 64, "IPv4 %d.%d.%d.%d, If number : %d ", v.source_ipaddr[0], v.source_ipaddr[1],
                  v.source_ipaddr[2], v.source_ipaddr[3], static_cast<int>(v.if_index));
    return 1;
}

int mnt_lldp_or_802_3_get_mac_phy(u8 bytes[6])
{
    // The leading 1 is the TLV's subtype, so the fields start at index 1. The rest repeats the
    // body of create_ieee_mac_phy_config and must be kept in step with it.
    const u8 b[6] = {1, LLDP_AUTONEG, LLDP_PMD_CAPABILITY >> 8, LLDP_PMD_CAPABILITY & 0xFF, LLDP_MAU_TYPE >> 8,
                     LLDP_MAU_TYPE & 0xFF};
    std::memcpy(bytes, b, sizeof b);
    return 1;
}

// The same three bytes that create_tia_media_capabilities sends, high byte first; the two must
// change together.
int mnt_lldp_or_tia_med_get_capabilties(u8 bytes[3])
{
    bytes[0] = LLDP_MED_CAPABILITIES >> 8;
    bytes[1] = LLDP_MED_CAPABILITIES & 0xFF;
    bytes[2] = LLDP_MED_DEVICE_TYPE;
    return 1;
}

// Builds the same four bytes as the body of create_tia_network_policy: application type, then the
// packed policy.
int mnt_lldp_or_tia_med_get_network_policy(u8 bytes[4])
{
    bytes[0] = LLDP_MED_APP_VOICE;
    get_lldp_network_policy(bytes + 1);
    return 1;
}

// words[0] is the command itself, so the choice starts at words[1]. basic and med accept nothing
// but show after them, while show, traceon and traceoff ignore further words. A command that
// matches no branch prints nothing.
void mnt_lldp_process(int count, char **words)
{
    // A missing or null word becomes an empty text, so the comparisons below need no count check
    // of their own.
    auto word = [&](int i) { return i < count && words[i] ? words[i] : ""; };
    auto is = [&](int i, const char *w) { return std::strcmp(word(i), w) == 0; };
    if (count <= 1 || (count == 2 && (is(1, "?") || is(1, "help")))) {
        page_help();
    } else if (is(1, "show")) {
        mt_printf("== LLDP Information == \r\n");
        page_basic();
        page_optional();
        page_802_3();
        mt_printf("\r\n");
        mt_printf("== LLDP-MED Information \r\n");
        page_med_capabilities();
        page_policy();
        page_inventory();
    } else if (is(1, "basic") && (count == 2 || (count == 3 && is(2, "show")))) {
        page_basic();
        page_optional();
    } else if (is(1, "med") && (count == 2 || (count == 3 && is(2, "show")))) {
        page_med();
    } else if (is(1, "set")) {
        set_command(count, words);
    } else if (is(1, "traceon")) {
        lldptrace_onoff(1);
        mt_printf("LLDP trace -> enabled\r\n");
    } else if (is(1, "traceoff")) {
        lldptrace_onoff(0);
        mt_printf("LLDP trace -> disabled\r\n");
    }
}

// out must hold kHttpValue (128) bytes, all of which are cleared first. A name that is null or not
// listed gives Unknown. Returns the length of the text written.
int get_lldp_http_value(char *out, const char *name)
{
    std::memset(out, 0, kHttpValue);
    // Declared outside the branches because value may point into it until the final copy.
    char text[64] = {};
    const char *value = "Unknown";
    auto is = [name](const char *n) { return name && std::strcmp(name, n) == 0; };
    u8 m[6];
    mnt_lldp_or_802_3_get_mac_phy(m);
    if (is("LLDP_BA_CHASSIS")) {
        value = mnt_lldp_basic_get_chassis_id(text);
    } else if (is("LLDP_BA_PORT")) {
        value = mnt_lldp_basic_get_port_id(text);
    } else if (is("LLDP_OP_PORT_DESC")) {
        value = mnt_lldp_optional_get_port_description(text, sizeof text);
    } else if (is("LLDP_OP_SYS_NAME")) {
        value = lldp_value_text(LLDP_SYS_NAME);
    } else if (is("LLDP_OP_SYS_DESC")) {
        value = lldp_value_text(LLDP_SYS_DESC);
    } else if (is("LLDP_OP_CAPA")) {
        // Compares the whole number, unlike the console page, which tests bits: 32 gives
        // Telephone, but a combination such as 0x24 gives Unknown.
        switch (mnt_lldp_optional_get_system_capabilities()) {
        case 4: value = "MAC Bridge"; break;
        case 16: value = "Router"; break;
        case 32: value = "Telephone"; break;
        case 128: value = "Station Only"; break;
        default: value = "Unknown"; break;
        }
    } else if (is("LLDP_802_SUPPORT")) {
        value = m[1] ? "Yes" : "No";
    } else if (is("LLDP_802_ADV")) {
        std::snprintf(text, sizeof text, "%04x", m[2] << 8 | m[3]);
        value = text;
    } else if (is("LLDP_802_STATUS")) {
        value = "Enable";
    } else if (is("LLDP_802_MAU")) {
        value = (m[4] << 8 | m[5]) == 2 ? "2 (Thick coax)" : "Unknown";
    } else if (is("LLDP_MED_CAPA")) {
        u8 c[3];
        mnt_lldp_or_tia_med_get_capabilties(c);
        std::snprintf(text, sizeof text, "0x%04x", c[0] << 8 | c[1]);
        value = text;
    } else if (is("LLDP_MED_CLASS_TYPE")) {
        u8 c[3];
        mnt_lldp_or_tia_med_get_capabilties(c);
        value = device_type_name(c[2]);
    } else if (is("LLDP_MED_APP_TYPE")) {
        value = application_name(advertised_policy().app);
    } else if (is("LLDP_MED_UN_POL")) {
        value = advertised_policy().unknown ? "Unknown" : "defined";
    } else if (is("LLDP_MED_TAGGED")) {
        value = advertised_policy().tagged ? "IEEE 802.1Q" : "untagged";
    } else if (is("LLDP_MED_VLAN")) {
        // Decimal, padded with zeros to four digits: VLAN 100 reads 0100. Each policy name fetches
        // the policy anew, so values asked for one after another can come from before and after a
        // change.
        std::snprintf(text, sizeof text, "%04d", advertised_policy().vlan);
        value = text;
    } else if (is("LLDP_MED_L2_PRI")) {
        std::snprintf(text, sizeof text, "%d", advertised_policy().prio);
        value = text;
    } else if (is("LLDP_MED_DSCP")) {
        std::snprintf(text, sizeof text, "%d", advertised_policy().dscp);
        value = text;
    } else if (is("LLDP_MED_HW_REV")) {
        value = lldp_value_text(LLDP_HARD_REV);
    } else if (is("LLDP_MED_FW_REV")) {
        value = lldp_value_text(LLDP_FIRM_REV);
    } else if (is("LLDP_MED_SW_REV")) {
        value = lldp_value_text(LLDP_SOFT_REV);
    } else if (is("LLDP_MED_SERIAL")) {
        value = lldp_value_text(LLDP_SERIAL_N);
    } else if (is("LLDP_MED_MANUFACTURER")) {
        value = lldp_value_text(LLDP_MAN_NAME);
    } else if (is("LLDP_MED_MODEL")) {
        value = lldp_value_text(LLDP_MOD_NAME);
    } else if (is("LLDP_MED_ASSET")) {
        value = lldp_value_text(LLDP_ASSET_ID);
    }
    const int n = std::snprintf(out, kHttpValue, "%s", value);
    // snprintf returns the length the text would have had uncut, so the result is held to the 127
    // characters that fit.
    return n < static_cast<int>(kHttpValue) ? n : static_cast<int>(kHttpValue) - 1;
}
