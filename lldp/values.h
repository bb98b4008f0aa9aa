// The board's side of the agent: the values it advertises, the LLDP-MED
// TLVs made from them, and the network policy it takes from the switch.
#pragma once
#include <cstddef>

#include "board/types.h"
#include "lldp/tlv.h"

constexpr size_t LLDP_VALUE_TEXT = 128;
constexpr size_t LLDP_WORK_STRING = 512;

// Advertised values: lldp_init_val fills them when the agent starts, the
// console's and the web's views read them; empty = not set.
enum LldpValue : u8 {
    LLDP_SYS_NAME,
    LLDP_SYS_DESC,
    LLDP_HARD_REV,
    LLDP_FIRM_REV,
    LLDP_SOFT_REV,
    LLDP_SERIAL_N,
    LLDP_MAN_NAME,
    LLDP_MOD_NAME,
    LLDP_ASSET_ID,
    LLDP_VALUES
};
const char *lldp_value_text(LldpValue which);
// Sets a value (cut to LLDP_VALUE_TEXT - 1 characters).
void set_lldp_value_text(LldpValue which, const char *text);
// System and enabled capabilities (0x0020 telephone); get_lldp_capabilities
// reads them.
void set_lldp_capabilities(u16 capabilities);
// VLAN of the advertised policy, 65535 untagged: lldp_init_val takes eth0's
// tag, a received network policy (LLDP thread) sets it.
u16 lldp_policy_vlan();
void set_lldp_policy_vlan(u16 vlan);

// The agent's working strings, into which the TLV builders copy the values.
// The system name's and description's (LLDP_WORK_STRING bytes each).
char *lldp_work_system_name();
char *lldp_work_system_desc();
void lldp_clear_working_strings();

// Fixed IEEE 802.3 and LLDP-MED data.
constexpr u8 LLDP_AUTONEG = 0x03;            // supported, enabled
constexpr u16 LLDP_PMD_CAPABILITY = 0x2400;  // 10BASE-T FD, 100BASE-TX FD
constexpr u16 LLDP_MAU_TYPE = 16;            // 100BASE-TX FD
constexpr u16 LLDP_MED_CAPABILITIES = 0x0023;
constexpr u8 LLDP_MED_DEVICE_TYPE = 2;       // Endpoint Class II
constexpr u8 LLDP_MED_APP_VOICE = 1;

// Fills the values and reads the enable flags from the configuration store.
void lldp_init_val();

// Each copies its value, bounded by size, and returns 1; 0 when the value
// is empty (buffer untouched).
int get_lldp_system_name(char *buffer, size_t size);
int get_lldp_system_desc(char *buffer, size_t size);
int get_lldp_hardware_revision(char *buffer, size_t size);
int get_lldp_firmware_revision(char *buffer, size_t size);
int get_lldp_software_revision(char *buffer, size_t size);
int get_lldp_serial_number(char *buffer, size_t size);
int get_lldp_manufacturer_name(char *buffer, size_t size);
int get_lldp_model_name(char *buffer, size_t size);
int get_lldp_asset_id(char *buffer, size_t size);
u16 get_lldp_capabilities();
// The three policy bytes (flags, VLAN, priority, DSCP) of the board's values.
void get_lldp_network_policy(u8 bytes[3]);

// LLDP-MED TLVs, in the order the LLDPDU carries them.
lldp_tlv *create_ieee_mac_phy_config();
lldp_tlv *create_tia_media_capabilities();
lldp_tlv *create_tia_network_policy();
lldp_tlv *create_tia_inventory_hardware_revision();
lldp_tlv *create_tia_inventory_firmware_revision();
lldp_tlv *create_tia_inventory_software_revision();
lldp_tlv *create_tia_inventory_serial_number();
lldp_tlv *create_tia_inventory_manufacture_name();
lldp_tlv *create_tia_inventory_model_name();
lldp_tlv *create_tia_inventory_asset_id();
void lldp_add_med_tlvs(lldp_tlv_list **list);

// A received network policy (application type, then the three policy
// bytes): a voice policy that is not flagged unknown sets the DSCP and,
// when tagged, the priority and VLAN of eth0's tag. Nothing is stored.
void mnt_lldp_set_network_policy(const u8 bytes[4]);
