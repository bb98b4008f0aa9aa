// Advertised values and the LLDP-MED TLVs.
#include "lldp/values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/mainloop.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "lldp/lldp.h"
#include "runtime/bootenv.h"
#include "runtime/config.h"
#include "runtime/netif.h"
#include "runtime/print.h"

// Holds the texts and numbers the board advertises over LLDP and turns them into
// organisation-specific TLVs. lldp_init_val fills the value slots and reads the enable flags;
// until then the texts are empty and the inventory builders return null. For an inventory TLV a
// getter copies the slot into a working string, and org_tlv puts OUI and subtype in front of it. A
// voice policy received from the switch goes the other way, into the board's DSCP, priority and
// VLAN, from which the next policy TLV is built.
static char g_aucLLDPSysName[LLDP_VALUE_TEXT];
static char g_aucLLDPSysDesc[LLDP_VALUE_TEXT];
static char g_aucLLDPHardRev[LLDP_VALUE_TEXT];
static char g_aucLLDPFirmRev[LLDP_VALUE_TEXT];
static char g_aucLLDPSoftRev[LLDP_VALUE_TEXT];
static char g_aucLLDPSerialN[LLDP_VALUE_TEXT];
static char g_aucLLDPManName[LLDP_VALUE_TEXT];
static char g_aucLLDPModName[LLDP_VALUE_TEXT];
static char g_aucLLDPAssetID[LLDP_VALUE_TEXT];
static u16 g_usLLDPCapabilities;
// 65535 stands for untagged; a tag of 0 still counts as tagged. Access is through relaxed atomics
// because the LLDP thread can set it while others read it.
static u16 g_usLLDPNetVLAN = 65535;

static char lldp_systemname[LLDP_WORK_STRING];
static char lldp_systemdesc[LLDP_WORK_STRING];
static char lldp_hw_rev[LLDP_WORK_STRING];
static char lldp_fw_rev[LLDP_WORK_STRING];
static char lldp_sw_rev[LLDP_WORK_STRING];
static char lldp_sn_num[LLDP_WORK_STRING];
static char lldp_mn_name[LLDP_WORK_STRING];
static char lldp_mo_name[LLDP_WORK_STRING];
static char lldp_as_id[LLDP_WORK_STRING];

namespace {

constexpr u8 kTiaOui[3] = {0x00, 0x12, 0xBB};
constexpr u8 kIeee8023Oui[3] = {0x00, 0x12, 0x0F};

// Fails without touching the buffer when the value is empty, so a builder can leave out its TLV.
// Otherwise at most size - 1 characters and a terminator are written: a 10-character value in an
// 8-byte buffer gives 7 characters and the 0.
int copy_value(const char *value, char *buffer, size_t size)
{
    if (!value[0] || !buffer || size == 0) return 0;
    const size_t n = strnlen(value, size - 1);
    std::memcpy(buffer, value, n);
    buffer[n] = 0;
    return 1;
}

// dst must be one of the LLDP_VALUE_TEXT slots, as the bound is that constant and not a size
// passed in; longer text is cut to 127 characters.
void set_text(char *dst, const char *src)
{
    std::snprintf(dst, LLDP_VALUE_TEXT, "%s", src);
}

// A stored enable flag: its number, or the default written back when the
// key is missing or empty.
u8 enable_flag(const char *key, u8 fallback)
{
    char text[16] = {};
    // A stored text that does not start with a number gives 0, not the default, since only a
    // missing or empty key falls through to the write below.
    if (ConfigGetParam(key, text, sizeof text) == CONFIG_OK && text[0]) return static_cast<u8>(std::atoi(text));
    ConfigSetParam(key, fallback ? "1" : "0");
    ConfigCommit();
    return fallback;
}

// Lays the information out as three OUI bytes, one subtype byte and the body, length + 4 bytes in
// total. A body that does not fit beside those 4 gives null; with length 0 the body is not read.
lldp_tlv *org_tlv(const u8 oui[3], u8 subtype, const u8 *body, u16 length)
{
    u8 info[LLDP_TLV_LENGTH_MAX];
    if (length > sizeof info - 4) return nullptr;
    std::memcpy(info, oui, 3);
    info[3] = subtype;
    if (length) std::memcpy(info + 4, body, length);
    return lldp_tlv_make(ORG_SPECIFIC_TLV, info, static_cast<u16>(length + 4));
}

// One inventory TLV: the value through its getter into its working string.
lldp_tlv *inventory(u8 subtype, int (*getter)(char *, size_t), char *work)
{
    if (!getter(work, LLDP_WORK_STRING)) return nullptr;
    // The length leaves out the terminator, so the TLV carries the bare characters.
    const size_t n = strnlen(work, LLDP_WORK_STRING);
    // The TLV's information holds at most 507 bytes after OUI and subtype.
    const u16 len = static_cast<u16>(n < 507 ? n : 507);
    return org_tlv(kTiaOui, subtype, reinterpret_cast<const u8 *>(work), len);
}

} // namespace

char *lldp_work_system_name() { return lldp_systemname; }
char *lldp_work_system_desc() { return lldp_systemdesc; }

void lldp_clear_working_strings()
{
    // w is a plain pointer here, so the size has to come from the constant; sizeof w would clear
    // only a few bytes. The value slots keep their texts.
    for (char *w : {lldp_systemname, lldp_systemdesc, lldp_hw_rev, lldp_fw_rev, lldp_sw_rev, lldp_sn_num,
                    lldp_mn_name, lldp_mo_name, lldp_as_id})
        std::memset(w, 0, LLDP_WORK_STRING);
}

void lldp_init_val()
{
    set_text(g_aucLLDPSysName, g_ascUtilName);
    std::snprintf(g_aucLLDPSysDesc, LLDP_VALUE_TEXT, "Tovra %s-%s, %s", g_ascUtilName, g_ascVersion, g_ascRevDate);
    std::snprintf(g_aucLLDPHardRev, LLDP_VALUE_TEXT, "%d", board_issue());
    char boot[64] = {};
    get_armboot_version(boot);
    set_text(g_aucLLDPFirmRev, boot);
    size_t n = 0;
    // Copies the version without its dots, 1.2.3 becoming 123; the n + 1 test keeps a byte free
    // for the terminator.
    for (const char *p = g_ascVersion; *p && n + 1 < LLDP_VALUE_TEXT; p++)
        if (*p != '.') g_aucLLDPSoftRev[n++] = *p;
    g_aucLLDPSoftRev[n] = 0;
    // The serial number is the board's MAC address as 12 lower-case hex digits without separators.
    std::snprintf(g_aucLLDPSerialN, LLDP_VALUE_TEXT, "%02x%02x%02x%02x%02x%02x", own_mac()[0], own_mac()[1],
                  own_mac()[2], own_mac()[3], own_mac()[4], own_mac()[5]);
    set_text(g_aucLLDPManName, g_ascCompany);
    set_text(g_aucLLDPModName, g_ascUtilName);
    // Left empty, so no asset ID TLV is built until set_lldp_value_text supplies a text.
    g_aucLLDPAssetID[0] = 0;
    __atomic_store_n(&g_usLLDPNetVLAN, own_vlan_tag(), __ATOMIC_RELAXED);
    g_usLLDPCapabilities = 32;

    const u8 on = enable_flag("LLDP_CTRL_LAN1", 1);
    u8 med = 0;
    if (on) {
        med = enable_flag("LLDP_MEDCTRL_LAN1", 0);
    } else {
        // MED depends on LLDP: with LLDP off its flag is cleared in the store too, so turning LLDP
        // on later does not revive an old MED setting.
        ConfigSetParam("LLDP_MEDCTRL_LAN1", "0");
        ConfigCommit();
    }
    set_lldp_enabled(on);
    set_lldp_med_enabled(med);
    mt_printf("LLDP : %s, MED : %s \r\n", on ? "On" : "Off", med ? "On" : "Off");
}

int get_lldp_system_name(char *b, size_t n) { return copy_value(g_aucLLDPSysName, b, n); }
int get_lldp_system_desc(char *b, size_t n) { return copy_value(g_aucLLDPSysDesc, b, n); }
int get_lldp_hardware_revision(char *b, size_t n) { return copy_value(g_aucLLDPHardRev, b, n); }
int get_lldp_firmware_revision(char *b, size_t n) { return copy_value(g_aucLLDPFirmRev, b, n); }
int get_lldp_software_revision(char *b, size_t n) { return copy_value(g_aucLLDPSoftRev, b, n); }
int get_lldp_serial_number(char *b, size_t n) { return copy_value(g_aucLLDPSerialN, b, n); }
int get_lldp_manufacturer_name(char *b, size_t n) { return copy_value(g_aucLLDPManName, b, n); }
int get_lldp_model_name(char *b, size_t n) { return copy_value(g_aucLLDPModName, b, n); }
int get_lldp_asset_id(char *b, size_t n) { return copy_value(g_aucLLDPAssetID, b, n); }
u16 get_lldp_capabilities() { return g_usLLDPCapabilities; }
void set_lldp_capabilities(u16 capabilities) { g_usLLDPCapabilities = capabilities; }

namespace {
char *value_slot(LldpValue which)
{
    // The order must match LldpValue, which is the index. An enumerator added at the end without a
    // slot leaves a null here, which lldp_value_text shows as an empty text and
    // set_lldp_value_text ignores.
    static char *const slots[LLDP_VALUES] = {g_aucLLDPSysName, g_aucLLDPSysDesc, g_aucLLDPHardRev,
                                             g_aucLLDPFirmRev, g_aucLLDPSoftRev, g_aucLLDPSerialN,
                                             g_aucLLDPManName, g_aucLLDPModName, g_aucLLDPAssetID};
    return which < LLDP_VALUES ? slots[which] : nullptr;
}
} // namespace

// Returns the slot itself, not a copy, so the text changes under the caller when the value is set
// again.
const char *lldp_value_text(LldpValue which)
{
    const char *slot = value_slot(which);
    return slot ? slot : "";
}

void set_lldp_value_text(LldpValue which, const char *text)
{
    if (char *slot = value_slot(which)) std::snprintf(slot, LLDP_VALUE_TEXT, "%s", text);
}

u16 lldp_policy_vlan() { return __atomic_load_n(&g_usLLDPNetVLAN, __ATOMIC_RELAXED); }
void set_lldp_policy_vlan(u16 vlan) { __atomic_store_n(&g_usLLDPNetVLAN, vlan, __ATOMIC_RELAXED); }

// Packs 24 bits from the top down: unknown flag (left 0), tagged flag, one 0 bit, 12 VLAN bits, 3
// priority bits, 6 DSCP bits. VLAN 100, priority 5 and DSCP 46 give 0x40, 0xC9, 0x6E.
void get_lldp_network_policy(u8 bytes[3])
{
    const u16 net = __atomic_load_n(&g_usLLDPNetVLAN, __ATOMIC_RELAXED);
    const u8 prio = own_priority_tag();
    const u8 dscp = own_dscp();
    const u32 tagged = net < 65535 ? 1 : 0;
    // An untagged policy carries VLAN 0, though its priority bits are still filled in below.
    const u32 vlan = tagged ? (net & 0xFFF) : 0;
    bytes[0] = static_cast<u8>(tagged * 0x40 + (vlan >> 7));
    bytes[1] = static_cast<u8>((vlan * 2) % 256 + ((prio >> 2) & 1));
    bytes[2] = static_cast<u8>((prio * 64u) % 256 + (dscp & 0x3F));
}

// The 16-bit fields go high byte first. mnt_lldp_or_802_3_get_mac_phy repeats these five bytes for
// the views and has to change with them.
lldp_tlv *create_ieee_mac_phy_config()
{
    const u8 body[5] = {LLDP_AUTONEG, LLDP_PMD_CAPABILITY >> 8, LLDP_PMD_CAPABILITY & 0xFF, LLDP_MAU_TYPE >> 8,
                        LLDP_MAU_TYPE & 0xFF};
    return org_tlv(kIeee8023Oui, 1, body, sizeof body);
}

lldp_tlv *create_tia_media_capabilities()
{
    const u8 body[3] = {LLDP_MED_CAPABILITIES >> 8, LLDP_MED_CAPABILITIES & 0xFF, LLDP_MED_DEVICE_TYPE};
    return org_tlv(kTiaOui, 1, body, sizeof body);
}

// Reads the policy afresh on each call, so one accepted from the switch is in the next TLV built.
lldp_tlv *create_tia_network_policy()
{
    u8 body[4] = {LLDP_MED_APP_VOICE};
    get_lldp_network_policy(body + 1);
    return org_tlv(kTiaOui, 2, body, sizeof body);
}

lldp_tlv *create_tia_inventory_hardware_revision() { return inventory(5, get_lldp_hardware_revision, lldp_hw_rev); }
lldp_tlv *create_tia_inventory_firmware_revision() { return inventory(6, get_lldp_firmware_revision, lldp_fw_rev); }
lldp_tlv *create_tia_inventory_software_revision() { return inventory(7, get_lldp_software_revision, lldp_sw_rev); }
lldp_tlv *create_tia_inventory_serial_number() { return inventory(8, get_lldp_serial_number, lldp_sn_num); }
lldp_tlv *create_tia_inventory_manufacture_name() { return inventory(9, get_lldp_manufacturer_name, lldp_mn_name); }
lldp_tlv *create_tia_inventory_model_name() { return inventory(10, get_lldp_model_name, lldp_mo_name); }
lldp_tlv *create_tia_inventory_asset_id() { return inventory(11, get_lldp_asset_id, lldp_as_id); }

// An inventory builder whose value is empty hands add_tlv a null, as happens for an asset ID that
// was not set.
void lldp_add_med_tlvs(lldp_tlv_list **list)
{
    add_tlv(create_ieee_mac_phy_config(), list);
    add_tlv(create_tia_media_capabilities(), list);
    add_tlv(create_tia_network_policy(), list);
    add_tlv(create_tia_inventory_hardware_revision(), list);
    add_tlv(create_tia_inventory_firmware_revision(), list);
    add_tlv(create_tia_inventory_software_revision(), list);
    add_tlv(create_tia_inventory_serial_number(), list);
    add_tlv(create_tia_inventory_manufacture_name(), list);
    add_tlv(create_tia_inventory_model_name(), list);
    add_tlv(create_tia_inventory_asset_id(), list);
}

void mnt_lldp_set_network_policy(const u8 b[4])
{
    // Only a defined voice policy is the board's; a data or video policy,
    // or one the switch flags unknown, changes nothing.
    if (b[0] != LLDP_MED_APP_VOICE || (b[1] & 0x80)) return;
    const bool tagged = (b[1] & 0x40) != 0;
    // Reverses the packing of get_lldp_network_policy: 0x40 and 0xC9 make 16585, shifted right
    // 8292, and the mask drops the flag bits to leave 100.
    const u16 vlan = static_cast<u16>(((b[1] * 256 + b[2]) >> 1) & 0xFFF);
    // The priority straddles two bytes: 0x6E >> 6 is 1, and the low bit of 0xC9 adds 4, giving 5.
    const u8 prio = static_cast<u8>((b[3] >> 6) + (b[2] & 1) * 4);
    const u8 dscp = static_cast<u8>(b[3] & 0x3F);

    // Each change is in force before the console reports it, so whoever
    // reads the report finds the new value in use.
    const u8 oldDscp = own_dscp();
    if (dscp != oldDscp) {
        set_own_dscp(dscp);
        // The DSCP is the upper six bits of the ToS byte, so 46 becomes 184; the largest, 63,
        // gives 252 and still fits.
        ptPktTxSetIPToSValue(static_cast<u8>(dscp * 4));
        mt_printf("\r\n DSCP Value          : %d (%d)\r\n", dscp, oldDscp);
    }
    // An untagged policy names no VLAN and no priority.
    if (!tagged) return;
    const u16 oldVlan = __atomic_load_n(&g_usLLDPNetVLAN, __ATOMIC_RELAXED);
    const u8 oldPrio = own_priority_tag();
    // A repeated policy stops here, so the tag is not set again and nothing is printed.
    if (vlan == oldVlan && prio == oldPrio) return;
    set_own_priority_tag(prio);
    __atomic_store_n(&g_usLLDPNetVLAN, vlan, __ATOMIC_RELAXED);
    setvlantag(0, prio, vlan);
    mt_printf("\r\n");
    mt_printf(" (B) VLAN ID             : %d (%d)\r\n", vlan, oldVlan);
    mt_printf(" (B) Layer 2 Priority    : %d (%d)\r\n", prio, oldPrio);
}
