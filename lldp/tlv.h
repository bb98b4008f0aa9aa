// TLV records (7-bit type, 9-bit length, information bytes), lists of them,
// their wire form and the validators by which received TLVs are judged.
#pragma once
#include "board/types.h"

enum : u8 {
    END_OF_LLDPDU_TLV = 0,
    CHASSIS_ID_TLV = 1,
    PORT_ID_TLV = 2,
    TIME_TO_LIVE_TLV = 3,
    PORT_DESCRIPTION_TLV = 4,
    SYSTEM_NAME_TLV = 5,
    SYSTEM_DESCRIPTION_TLV = 6,
    SYSTEM_CAPABILITIES_TLV = 7,
    MANAGEMENT_ADDRESS_TLV = 8,
    ORG_SPECIFIC_TLV = 127,
};

constexpr u16 LLDP_TLV_LENGTH_MAX = 511;
// Answers of the validators.
constexpr u8 XVALIDTLV = 0;
constexpr u8 XINVALIDTLV = 255;

struct lldp_tlv {
    u8 type;
    u16 length;
    u8 *info_string;   // owned; null when length is 0
};

struct lldp_tlv_list {
    lldp_tlv_list *next;
    lldp_tlv *tlv;     // owned
};

// Wire form: 16-bit header (type << 9 | length, network order), then the bytes.
struct lldp_flat_tlv {
    u16 size;          // length + 2
    u8 *tlv;
};

// A zeroed record, or null (traced) when memory is short.
lldp_tlv *initialize_tlv();
// A record of the type holding a copy of length bytes (length up to 511),
// or null.
lldp_tlv *lldp_tlv_make(u8 type, const u8 *info, u16 length);
// Appends the record to the end of the list; a null record changes nothing.
void add_tlv(lldp_tlv *tlv, lldp_tlv_list **list);
// The same at a known end (the list's last next pointer, or its head when
// empty); returns the new end. A frame of many TLVs is listed in linear time.
lldp_tlv_list **add_tlv_at(lldp_tlv *tlv, lldp_tlv_list **end);
lldp_flat_tlv *flatten_tlv(const lldp_tlv *tlv);
// The wire form written at out when it fits in room: its size, else 0.
u32 lldp_tlv_flatten_into(const lldp_tlv *tlv, u8 *out, u32 room);
// 0, or 255 when a record is missing or the bytes cannot be copied.
u8 tlvcpy(lldp_tlv *destination, const lldp_tlv *source);
void destroy_tlv(lldp_tlv **tlv);
void destroy_flattened_tlv(lldp_flat_tlv **tlv);
void destroy_tlv_list(lldp_tlv_list **list);

using lldp_tlv_validator = u8 (*)(lldp_tlv *);
// By type; an empty entry means validate_generic_tlv.
// The validator of a TLV type (0..127), none for types without one.
lldp_tlv_validator tlv_validator(u8 type);
void initializeTLVFunctionValidators();
// The table entry of the type, or the generic validator.
u8 lldp_validate(lldp_tlv *tlv);

u8 validate_end_of_lldpdu_tlv(lldp_tlv *tlv);
u8 validate_chassis_id_tlv(lldp_tlv *tlv);
u8 validate_port_id_tlv(lldp_tlv *tlv);
u8 validate_ttl_tlv(lldp_tlv *tlv);
u8 validate_port_description_tlv(lldp_tlv *tlv);
u8 validate_system_name_tlv(lldp_tlv *tlv);
u8 validate_system_description_tlv(lldp_tlv *tlv);
u8 validate_system_capabilities_tlv(lldp_tlv *tlv);
u8 validate_management_address_tlv(lldp_tlv *tlv);
u8 validate_organizationally_specific_tlv(lldp_tlv *tlv);
u8 validate_generic_tlv(lldp_tlv *tlv);
u8 validate_length_max_255(lldp_tlv *tlv);
u8 validate_length_max_256(lldp_tlv *tlv);

// Name of a type for traces.
const char *tlv_typetoname(u8 type);
