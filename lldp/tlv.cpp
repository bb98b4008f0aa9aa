// TLV records, lists, wire form and validators.
#include "lldp/tlv.h"

#include <cstdlib>
#include <cstring>

#include "lldp/trace.h"

// Builds TLV records on the heap, chains them into lists, turns them into wire bytes and judges
// received ones by type. A record passes from lldp_tlv_make through add_tlv or add_tlv_at into a
// list, which then owns it; destroy_tlv_list frees nodes, records and information bytes together.
// Flattening only reads a record, so the list must still be destroyed afterwards. Validation goes
// through lldp_validate, which picks a function from a table indexed by type and falls back to the
// generic one.
lldp_tlv *initialize_tlv()
{
    auto *t = static_cast<lldp_tlv *>(std::calloc(1, sizeof(lldp_tlv)));
    if (!t) debug_lldp_printf(0, "[ERROR] Unable to malloc buffer in %s() at line: %d!\n", __func__, __LINE__);
    return t;
}

// With length 0 the record keeps a null info_string. A null info with a nonzero length gives that
// many zero bytes, so callers can reserve space and fill it later.
lldp_tlv *lldp_tlv_make(u8 type, const u8 *info, u16 length)
{
    // These are the limits of the 16-bit header: 7 bits of type and 9 bits of length.
    if (type > 127 || length > LLDP_TLV_LENGTH_MAX) return nullptr;
    lldp_tlv *t = initialize_tlv();
    if (!t) return nullptr;
    t->type = type;
    t->length = length;
    if (length) {
        t->info_string = static_cast<u8 *>(std::malloc(length));
        if (!t->info_string) {
            debug_lldp_printf(0, "[ERROR] Unable to malloc buffer in %s() at line: %d!\n", __func__, __LINE__);
            std::free(t);
            return nullptr;
        }
        if (info) std::memcpy(t->info_string, info, length);
        else std::memset(t->info_string, 0, length);
    }
    return t;
}

// Takes ownership of the record even on failure: when no node can be allocated the record is freed
// and end comes back unchanged. The caller's own pointer is not cleared, so it must not be used
// after the call.
lldp_tlv_list **add_tlv_at(lldp_tlv *tlv, lldp_tlv_list **end)
{
    if (!tlv || !end) return end;
    auto *node = static_cast<lldp_tlv_list *>(std::calloc(1, sizeof(lldp_tlv_list)));
    if (!node) {
        debug_lldp_printf(0, "[ERROR] Unable to malloc buffer in %s() at line: %d!\n", __func__, __LINE__);
        destroy_tlv(&tlv);
        return end;
    }
    debug_lldp_printf(DEBUG_TLV, "%s():%d >>> tlv.type=%d\n", "add_tlv", __LINE__, tlv->type);
    node->tlv = tlv;
    while (*end) end = &(*end)->next;
    *end = node;
    // Passing this back as end lets the next call skip the walk, because the new node's next is
    // still null.
    return &node->next;
}

// Walks from the head on each call, so it suits short lists.
void add_tlv(lldp_tlv *tlv, lldp_tlv_list **list) { add_tlv_at(tlv, list); }

// A result of 0 can only mean failure, since even an empty TLV takes 2 bytes. Nothing is written
// in that case.
u32 lldp_tlv_flatten_into(const lldp_tlv *tlv, u8 *out, u32 room)
{
    if (!tlv || tlv->length > LLDP_TLV_LENGTH_MAX) return 0;
    const u32 size = tlv->length + 2u;
    if (size > room) return 0;
    // Type 5 with length 300 gives 0x0A00 | 0x012C = 0x0B2C, sent as 0B 2C; the ninth length bit
    // shares the first byte with the type.
    const u16 header = static_cast<u16>((tlv->type & 0x7F) << 9 | tlv->length);
    out[0] = static_cast<u8>(header >> 8);
    out[1] = static_cast<u8>(header);
    // A record with a length but no bytes is sent as zeros, so the receiver still finds the next
    // TLV where the header says.
    if (tlv->length && tlv->info_string) std::memcpy(out + 2, tlv->info_string, tlv->length);
    else if (tlv->length) std::memset(out + 2, 0, tlv->length);
    return size;
}

lldp_flat_tlv *flatten_tlv(const lldp_tlv *tlv)
{
    if (!tlv || tlv->length > LLDP_TLV_LENGTH_MAX) return nullptr;
    auto *f = static_cast<lldp_flat_tlv *>(std::calloc(1, sizeof(lldp_flat_tlv)));
    // If the first allocation failed, bytes is null too, so one branch handles both failures; free
    // accepts null.
    u8 *bytes = f ? static_cast<u8 *>(std::malloc(tlv->length + 2u)) : nullptr;
    if (!bytes) {
        debug_lldp_printf(0, "[ERROR] Unable to malloc buffer in %s() at line: %d!\n", __func__, __LINE__);
        std::free(f);
        return nullptr;
    }
    f->size = static_cast<u16>(lldp_tlv_flatten_into(tlv, bytes, tlv->length + 2u));
    f->tlv = bytes;
    return f;
}

// The copy is made before anything in destination changes, so a failed allocation leaves it intact
// and copying a record onto itself works.
u8 tlvcpy(lldp_tlv *destination, const lldp_tlv *source)
{
    if (!destination || !source) return XINVALIDTLV;
    u8 *copy = nullptr;
    if (source->info_string && source->length) {
        copy = static_cast<u8 *>(std::malloc(source->length));
        if (!copy) {
            debug_lldp_printf(0, "[ERROR] Couldn't allocate memory!!\n");
            return XINVALIDTLV;
        }
        std::memcpy(copy, source->info_string, source->length);
    }
    // The old bytes are freed here, so destination must come from initialize_tlv or otherwise hold
    // a null or heap pointer.
    std::free(destination->info_string);
    destination->type = source->type;
    destination->length = source->length;
    destination->info_string = copy;
    return XVALIDTLV;
}

// Clears the caller's pointer, which makes a second call on it harmless.
void destroy_tlv(lldp_tlv **tlv)
{
    if (!tlv || !*tlv) return;
    std::free((*tlv)->info_string);
    std::free(*tlv);
    *tlv = nullptr;
}

void destroy_flattened_tlv(lldp_flat_tlv **tlv)
{
    if (!tlv || !*tlv) return;
    std::free((*tlv)->tlv);
    std::free(*tlv);
    *tlv = nullptr;
}

void destroy_tlv_list(lldp_tlv_list **list)
{
    if (!list) return;
    debug_lldp_printf(DEBUG_TLV, "Destroy TLV List\n");
    if (!*list) {
        debug_lldp_printf(DEBUG_TLV, "[WARNING] Asked to delete empty list!\n");
        return;
    }
    for (lldp_tlv_list *n = *list; n;) {
        // The link must be read before the node is freed.
        lldp_tlv_list *next = n->next;
        destroy_tlv(&n->tlv);
        std::free(n);
        n = next;
    }
    *list = nullptr;
}

// ------------------------------------------------------------ validators

namespace {

u8 length_between(const lldp_tlv *tlv, u16 lo, u16 hi)
{
    if (tlv->length >= lo && tlv->length <= hi) return XVALIDTLV;
    debug_lldp_printf(DEBUG_TLV, "[ERROR] TLV has invalid length '%d'.\n\tIt should be between %d and %d inclusive!\n",
                      tlv->length, lo, hi);
    return XINVALIDTLV;
}

u8 length_exactly(const lldp_tlv *tlv, u16 n)
{
    if (tlv->length == n) return XVALIDTLV;
    debug_lldp_printf(DEBUG_TLV, "[ERROR] TLV has invalid length '%d'.\n\tLength should be '%d'.\n", tlv->length, n);
    return XINVALIDTLV;
}

} // namespace

// Length is the whole test, as this TLV carries no information bytes.
u8 validate_end_of_lldpdu_tlv(lldp_tlv *tlv)
{
    if (tlv->length == 0) return XVALIDTLV;
    debug_lldp_printf(DEBUG_TLV,
                      "[ERROR] TLV type is 'End of LLDPDU' (0), but TLV length is %d when it should be 0!\n",
                      tlv->length);
    return XINVALIDTLV;
}

u8 validate_length_max_255(lldp_tlv *tlv) { return length_between(tlv, 0, 255); }
// There is a lower bound as well: an identity needs its subtype byte and at least one byte of
// value.
u8 validate_length_max_256(lldp_tlv *tlv) { return length_between(tlv, 2, 256); }
u8 validate_chassis_id_tlv(lldp_tlv *tlv) { return validate_length_max_256(tlv); }
u8 validate_port_id_tlv(lldp_tlv *tlv) { return validate_length_max_256(tlv); }
u8 validate_ttl_tlv(lldp_tlv *tlv) { return length_exactly(tlv, 2); }
u8 validate_port_description_tlv(lldp_tlv *tlv) { return validate_length_max_255(tlv); }
u8 validate_system_name_tlv(lldp_tlv *tlv) { return validate_length_max_255(tlv); }
u8 validate_system_description_tlv(lldp_tlv *tlv) { return validate_length_max_255(tlv); }
u8 validate_system_capabilities_tlv(lldp_tlv *tlv) { return length_exactly(tlv, 4); }
// The transmit side's IPv4 form is 12 bytes long and falls inside this range.
u8 validate_management_address_tlv(lldp_tlv *tlv) { return length_between(tlv, 9, 167); }
// Four bytes hold the 3-byte organisation identifier and its subtype.
u8 validate_organizationally_specific_tlv(lldp_tlv *tlv) { return length_between(tlv, 4, 511); }

// Traces the contents, then accepts whatever length the 9-bit field can express. A null
// info_string is dumped as 0 bytes.
u8 validate_generic_tlv(lldp_tlv *tlv)
{
    debug_lldp_printf(DEBUG_TLV, "Generic TLV Validation for TLV type: %d.\n", tlv->type);
    debug_lldp_printf(DEBUG_TLV, "TLV Info String Length: %d\n", tlv->length);
    debug_lldp_printf(DEBUG_TLV, "TLV Info String: ");
    debug_hex_dump(DEBUG_TLV, tlv->info_string, tlv->info_string ? tlv->length : 0);
    return length_between(tlv, 0, 511);
}

// The position is the TLV type: 0 to 8 are listed, and the rest start out null, which selects the
// generic validator.
static lldp_tlv_validator validate_tlv[128] = {
    validate_end_of_lldpdu_tlv,      validate_chassis_id_tlv,        validate_port_id_tlv,
    validate_ttl_tlv,                validate_port_description_tlv,  validate_system_name_tlv,
    validate_system_description_tlv, validate_system_capabilities_tlv, validate_management_address_tlv,
};

lldp_tlv_validator tlv_validator(u8 type) { return validate_tlv[type & 0x7F]; }

// Has to run before type 127 is judged; until then such a TLV gets the generic check, which would
// also accept lengths 0 to 3.
void initializeTLVFunctionValidators()
{
    for (u32 i = 9; i < 126; i++) validate_tlv[i] = nullptr;
    debug_lldp_printf(DEBUG_TLV,
                      "Setting TLV Validator '%d' - it's the organizational specific TLV validator...\n",
                      ORG_SPECIFIC_TLV);
    validate_tlv[ORG_SPECIFIC_TLV] = validate_organizationally_specific_tlv;
}

// The record must not be null. Success is 0, so compare the answer with XVALIDTLV instead of using
// it as a truth value.
u8 lldp_validate(lldp_tlv *tlv)
{
    // The mask keeps the index within the 128 entries, as type is a full byte.
    const lldp_tlv_validator v = validate_tlv[tlv->type & 0x7F];
    if (v) {
        debug_lldp_printf(DEBUG_TLV, "Found a validator for TLV type %d.\n", tlv->type);
        return v(tlv);
    }
    debug_lldp_printf(DEBUG_TLV, "Didn't find specific validator for TLV type %d.  Using validate_generic_tlv.\n",
                      tlv->type);
    return validate_generic_tlv(tlv);
}

const char *tlv_typetoname(u8 type)
{
    switch (type) {
    case END_OF_LLDPDU_TLV: return "End Of LLDPDU";
    case CHASSIS_ID_TLV: return "Chassis ID";
    case PORT_ID_TLV: return "Port ID";
    case TIME_TO_LIVE_TLV: return "Time To Live";
    case PORT_DESCRIPTION_TLV: return "Port Description";
    case SYSTEM_NAME_TLV: return "System Name";
    case SYSTEM_DESCRIPTION_TLV: return "System Description";
    case SYSTEM_CAPABILITIES_TLV: return "System Capabiltiies";
    case MANAGEMENT_ADDRESS_TLV: return "Management Address";
    case ORG_SPECIFIC_TLV: return "Organizationally Specific";
    default: return "Unknown";
    }
}
