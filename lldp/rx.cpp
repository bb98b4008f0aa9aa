// Receive machine (IEEE 802.1AB), frame checks and the neighbour cache.
#include "lldp/rx.h"

#include <cstdlib>
#include <cstring>

#include "lldp/lldp.h"
#include "lldp/trace.h"
#include "lldp/tx.h"
#include "lldp/values.h"

namespace {

constexpr u8 kTiaOui[3] = {0x00, 0x12, 0xBB};

void free_msap(lldp_msap *m)
{
    // The entry owns its TLV list and id. It must already be out of the cache, as nothing here
    // mends the links.
    destroy_tlv_list(&m->tlv_list);
    std::free(m->id);
    std::free(m);
}

void rx_do_update_timers(lldp_port *p)
{
    for (lldp_msap *m = p->msap_cache; m; m = m->next) {
        // An entry at 1 drops to 0 and raises rxInfoAge in the same tick. Nothing is removed here:
        // the machine sees the flag on its next run and deletes then, and an entry still at 0
        // raises the flag again.
        if (m->rxInfoTTL) m->rxInfoTTL--;
        if (m->rxInfoTTL == 0) p->rx.rxInfoAge = 1;
        if (lldp_tracing()) {
            debug_lldp_printf(DEBUG_STATE, "[TIMER] (%s with MSAP: ", p->if_name);
            debug_hex_printf(DEBUG_STATE, m->id, m->length);
            debug_lldp_printf(DEBUG_STATE, ") rxInfoTTL: %d\n", m->rxInfoTTL);
        }
    }
}

void rxGlobalStatemachineRun(lldp_port *p)
{
    // A port that is not enabled falls back to waiting from whatever state it is in. Pending aged
    // information holds this off, so that DELETE_AGED_INFO can be entered first.
    if (p->rx.rxInfoAge == 0 && p->portEnabled == 0) rxChangeToState(p, LLDP_WAIT_PORT_OPERATIONAL);
    switch (p->rx.state) {
    case LLDP_WAIT_PORT_OPERATIONAL:
        if (p->rx.rxInfoAge == 1) rxChangeToState(p, DELETE_AGED_INFO);
        if (p->portEnabled == 1) rxChangeToState(p, RX_LLDP_INITIALIZE);
        break;
    case DELETE_AGED_INFO: rxChangeToState(p, LLDP_WAIT_PORT_OPERATIONAL); break;
    case RX_LLDP_INITIALIZE:
        if (p->adminStatus == LLDP_ENABLED_RX_TX || p->adminStatus == LLDP_ENABLED_RX_ONLY)
            rxChangeToState(p, RX_WAIT_FOR_FRAME);
        break;
    case RX_WAIT_FOR_FRAME:
        if (p->rx.rxInfoAge == 1) rxChangeToState(p, DELETE_INFO);
        // Tested last, so a waiting frame wins over aged entries. Their TTL stays 0, so a later
        // tick flags them again and they are deleted then.
        if (p->rx.rcvFrame == 1) rxChangeToState(p, RX_FRAME);
        break;
    // Reached on the run after the frame was handled; rxTTL and rxChanges are what rxProcessFrame
    // left behind. A TTL of 0 is how a neighbour announces that it is leaving.
    case RX_FRAME:
        // A frame without a neighbour identity was counted once; the machine
        // waits for the next frame, as 802.1AB does.
        if (p->rx.rxTTL == 0) rxChangeToState(p, DELETE_INFO);
        else if (p->rxChanges == 1) rxChangeToState(p, UPDATE_INFO);
        else rxChangeToState(p, RX_WAIT_FOR_FRAME);
        break;
    case DELETE_INFO:
    case UPDATE_INFO: rxChangeToState(p, RX_WAIT_FOR_FRAME); break;
    default: debug_lldp_printf(0, "[ERROR] The RX Global State Machine is broken!\n"); break;
    }
}

// Bytes past what was received read as zero.
u8 byte_at(const lldp_port *p, u32 off)
{
    return off < static_cast<u32>(p->rx.recvsize) && off < p->rx.framesize ? p->rx.frame[off] : 0;
}

void trace_location(const lldp_tlv *t)
{
    debug_lldp_printf(DEBUG_TLV, "TIA Location Identification found\n");
    // Bytes 0 to 2 are the OUI, 3 the subtype and 4 the data format; the location itself starts at
    // 5.
    if (t->length < 5) return;
    const u8 *v = t->info_string;
    const u16 n = t->length;
    switch (v[4]) {
    case 0: debug_lldp_printf(DEBUG_TLV, "Invalid Location data format type! \n"); break;
    case 1:
        debug_lldp_printf(DEBUG_TLV, "Coordinate-based LCI\n");
        // Prints at most 16 bytes, offsets 5 to 20, and fewer when the TLV ends sooner.
        for (u16 i = 5; i < n && i < 21; i++) debug_lldp_printf(DEBUG_TLV, "%02x", v[i]);
        break;
    case 2: {
        debug_lldp_printf(DEBUG_TLV, "Civic Address LCI\n");
        // The country code ends at offset 8, so nine bytes are needed before it may be read.
        if (n < 9) break;
        debug_lldp_printf(DEBUG_TLV, "LCI Length = %i  \n", v[5]);
        debug_lldp_printf(DEBUG_TLV, "What = %i  \n", v[6]);
        debug_lldp_printf(DEBUG_TLV, "Countrycode %c%c \n", v[7], v[8]);
        // Each element is a type byte, a length byte and the text. At i = 9 with length 3 the text
        // lies at 11 to 13 and the next element starts at 14. The inner bound cuts off a length
        // that claims more than the TLV holds.
        for (u16 i = 9; i + 1 < n;) {
            const u16 len = v[i + 1];
            debug_lldp_printf(DEBUG_TLV, "CA-Type %i, CALength %i = ", v[i], len);
            for (u16 k = 0; k < len && i + 2 + k < n; k++) debug_lldp_printf(DEBUG_TLV, "%c", v[i + 2 + k]);
            i = static_cast<u16>(i + 2 + len);
        }
        break;
    }
    case 3: {
        debug_lldp_printf(DEBUG_TLV, "ECS ELIN\n");
        // Five leading bytes plus 10 to 25 digits. Another length is reported but the number is
        // still printed, cut to the 31 characters that fit before the terminating zero.
        if (n < 15 || n > 30) debug_lldp_printf(DEBUG_TLV, "[ERROR] ELIN length is wrong!\n");
        char elin[32] = {};
        for (u16 i = 5, k = 0; i < n && k < sizeof elin - 1; i++, k++) elin[k] = static_cast<char>(v[i]);
        debug_lldp_printf(DEBUG_TLV, "%s \n", elin);
        break;
    }
    default: debug_lldp_printf(DEBUG_TLV, "Reserved location data format for future use detected!\n"); break;
    }
}

} // namespace

const char *rxStateFromID(u8 state)
{
    switch (state) {
    case LLDP_WAIT_PORT_OPERATIONAL: return "LLDP_WAIT_PORT_OPERATIONAL";
    case DELETE_AGED_INFO: return "DELETE_AGED_INFO";
    case RX_LLDP_INITIALIZE: return "RX_LLDP_INITIALIZE";
    case RX_WAIT_FOR_FRAME: return "RX_WAIT_FOR_FRAME";
    case RX_FRAME: return "RX_FRAME";
    case DELETE_INFO: return "DELETE_INFO";
    case UPDATE_INFO: return "UPDATE_INFO";
    default:
        debug_lldp_printf(0, "[ERROR] Unknown RX State: '%d'\n", state);
        return "Unknown";
    }
}

void rxInitializeLLDP(lldp_port *p)
{
    p->rx.rcvFrame = 0;
    p->rx.rxInfoAge = 0;
    // Removes only entries whose TTL is 0, so neighbours that are still valid survive a new
    // initialisation.
    mibDeleteObjects(p);
}

void rxChangeToState(lldp_port *p, u8 state)
{
    const u8 from = p->rx.state;
    // The table serves the trace alone: a transition it calls illegal is logged and then carried
    // out like the others. States without a case, such as LLDP_WAIT_PORT_OPERATIONAL, may be
    // entered from anywhere.
    bool legal = true;
    switch (state) {
    case DELETE_AGED_INFO:
    case RX_LLDP_INITIALIZE: legal = from == LLDP_WAIT_PORT_OPERATIONAL; break;
    case RX_WAIT_FOR_FRAME:
        legal = from == RX_LLDP_INITIALIZE || from == DELETE_INFO || from == UPDATE_INFO || from == RX_FRAME;
        break;
    case RX_FRAME: legal = from == RX_WAIT_FOR_FRAME; break;
    case DELETE_INFO: legal = from == RX_WAIT_FOR_FRAME || from == RX_FRAME; break;
    case UPDATE_INFO: legal = from == RX_FRAME; break;
    default: break;
    }
    if (!legal)
        debug_lldp_printf(DEBUG_STATE, "[ERROR] Illegal Transition: [%s] %s -> %s\n", p->if_name,
                          rxStateFromID(from), rxStateFromID(state));
    debug_lldp_printf(DEBUG_STATE, "[%s] %s -> %s\n", p->if_name, rxStateFromID(from), rxStateFromID(state));
    p->rx.state = state;
}

void rxStatemachineRun(lldp_port *p)
{
    // The global machine picks the next state first, and the switch then performs that state's
    // action. A frame that arrives in RX_WAIT_FOR_FRAME is therefore processed within the same
    // call.
    rxGlobalStatemachineRun(p);
    switch (p->rx.state) {
    case LLDP_WAIT_PORT_OPERATIONAL: break;
    case DELETE_AGED_INFO:
        mibDeleteObjects(p);
        p->rx.rxInfoAge = 0;
        break;
    case RX_LLDP_INITIALIZE:
        rxInitializeLLDP(p);
        p->rx.rcvFrame = 0;
        break;
    case RX_WAIT_FOR_FRAME: p->rx.rxInfoAge = 0; break;
    case RX_FRAME: {
        // Cleared before the frame is processed, so a 1 afterwards means that this very frame
        // brought an MSAP.
        p->rxChanges = 0;
        p->rx.rcvFrame = 0;
        rxProcessFrame(p);
        // A failed read leaves recvsize negative, which counts as zero bytes. Clearing just what
        // was received is enough to keep the rest of a long frame from showing up behind a shorter
        // one.
        const u32 used = p->rx.recvsize > 0 ? static_cast<u32>(p->rx.recvsize) : 0;
        std::memset(p->rx.frame, 0, used < p->rx.framesize ? used : p->rx.framesize);
        break;
    }
    case DELETE_INFO: mibDeleteObjects(p); break;
    // Nothing left to do: store_msap has already put the neighbour into the cache while the frame
    // was processed.
    case UPDATE_INFO: break;
    default: debug_lldp_printf(0, "[ERROR] The RX State Machine is broken!\n"); break;
    }
    // Must follow the switch. RX_WAIT_FOR_FRAME clears rxInfoAge, so timers run before it would
    // have their flag wiped and expired neighbours would never be deleted.
    if (p->tick) rx_do_update_timers(p);
}

namespace {

// What the walk over a frame's TLVs gathers.
struct RxWalk {
    int errors = 0;
    lldp_tlv_list *list = nullptr;
    // Points at the link the next node goes into, at first list itself, so TLVs are appended in
    // frame order without a search. It points into this very object, so an RxWalk must not be
    // copied.
    lldp_tlv_list **listEnd = &list;
    lldp_tlv *chassis = nullptr;   // the chassis id, until the port id joins it
    // Owned by the walk until store_msap passes it to a cache entry.
    u8 *msap = nullptr;
    u32 msapLength = 0;
    bool policySeen = false;
    u8 policy[4] = {};
};

// The destination and the ethertype; the frame counts only when both are right.
int check_frame_header(lldp_port *p)
{
    // Both checks always run, so the result is 0, 1 or 2.
    int errors = 0;
    u8 dst[6];
    for (u32 i = 0; i < 6; i++) dst[i] = byte_at(p, i);
    if (std::memcmp(dst, LLDP_MULTICAST_MAC, 6) != 0) {
        debug_lldp_printf(0, "[ERROR] This frame is incorrectly addressed to: ");
        debug_hex_printf(0, dst, 6);
        debug_lldp_printf(0, "[ERROR] This frame should be addressed to: ");
        debug_hex_printf(0, LLDP_MULTICAST_MAC, 6);
        debug_lldp_printf(0, "[ERROR] statsFramesInTotal will *NOT* be incremented\n");
        errors++;
    }
    const u16 ethertype = static_cast<u16>(byte_at(p, 12) << 8 | byte_at(p, 13));
    if (ethertype != LLDP_ETHERTYPE) {
        debug_lldp_printf(0, "[ERROR] This frame has an incorrect ethertype of: '%x'.\n", ethertype);
        errors++;
    }
    if (errors == 0) p->rx.statsFramesInTotal++;
    return errors;
}

void take_ttl(lldp_port *p, const lldp_tlv *tlv, u16 length)
{
    if (length != 2) {
        debug_lldp_printf(0, "[ERROR] TTL TLV has an invalid length!  Should be '2', but is '%d'\n", length);
        return;
    }
    // High byte first: 0x00 0x78 gives 120 seconds. The length check above guarantees that both
    // bytes exist.
    p->rx.rxTTL = static_cast<u16>(tlv->info_string[0] << 8 | tlv->info_string[1]);
    debug_lldp_printf(0, "rxTTL is: %d\n", p->rx.rxTTL);
}

void take_chassis(RxWalk &w, lldp_tlv *tlv)
{
    debug_lldp_printf(DEBUG_MSAP, "Copying TLV1 for MSAP Processing...\n");
    // A repeated chassis id replaces the earlier copy, which would otherwise leak.
    destroy_tlv(&w.chassis);
    // A copy is needed because the original goes into the TLV list afterwards. If copying fails,
    // chassis ends up empty and the port id cannot form an MSAP.
    w.chassis = initialize_tlv();
    if (w.chassis && tlvcpy(w.chassis, tlv) != XVALIDTLV) destroy_tlv(&w.chassis);
}

// The MSAP: the chassis id and the port id without their subtype bytes.
void take_port_id(RxWalk &w, const lldp_tlv *tlv, u16 length)
{
    debug_lldp_printf(DEBUG_MSAP, "Copying TLV2 for MSAP Processing...\n");
    // Both need at least their subtype byte: without this check a length of 0 would wrap in the
    // subtraction below.
    if (!w.chassis || w.chassis->length < 1 || length < 1) return;
    // A chassis TLV of 7 bytes and a port TLV of 5 give 6 + 4, an MSAP of 10 bytes.
    const u32 a = w.chassis->length - 1u, b = length - 1u;
    // The extra byte keeps the request above zero when both ids consist of the subtype alone.
    u8 *id = static_cast<u8 *>(std::malloc(a + b + 1));
    if (id) {
        std::memcpy(id, w.chassis->info_string + 1, a);
        std::memcpy(id + a, tlv->info_string + 1, b);
        std::free(w.msap);
        w.msap = id;
        w.msapLength = a + b;
        debug_lldp_printf(DEBUG_MSAP, "MSAP TLV1 Length: %d\n", w.chassis->length);
        debug_lldp_printf(DEBUG_MSAP, "MSAP TLV2 Length: %d\n", length);
        debug_lldp_printf(DEBUG_MSAP, "MSAP is %d bytes: ", static_cast<int>(w.msapLength));
        debug_hex_printf(DEBUG_MSAP, w.msap, w.msapLength);
    }
    // The chassis id is used up, so a further port id has no effect unless another chassis id
    // comes first.
    destroy_tlv(&w.chassis);
}

void trace_capabilities(const lldp_tlv *tlv, u16 length)
{
    debug_lldp_printf(DEBUG_TLV, "smdebug   start ...\n");
    debug_lldp_printf(DEBUG_TLV, "Copying TLV7 for MSAP Processing...\n");
    if (length == 4) {
        debug_lldp_printf(DEBUG_TLV, "system  capabilities is: %d\n", tlv->info_string[0] << 8 | tlv->info_string[1]);
        debug_lldp_printf(DEBUG_TLV, "enabled capabilities is: %d\n", tlv->info_string[2] << 8 | tlv->info_string[3]);
    } else {
        debug_lldp_printf(DEBUG_TLV, "[ERROR] CAPABILITIES TLV has an invalid length!  Should be '4', but is '%d'\n",
                          length);
    }
    debug_lldp_printf(DEBUG_TLV, "smdebug   end ...\n");
}

// The media endpoint TLVs, while they are switched on: the network policy
// (taken once the frame proves sound) and the location.
void take_media_tlv(RxWalk &w, const lldp_tlv *tlv, u16 length)
{
    // The length is tested first because the OUI and the subtype take up four bytes.
    if (length < 4 || std::memcmp(tlv->info_string, kTiaOui, 3) != 0 ||
        !lldp_med_enabled())
        return;
    const u8 subtype = tlv->info_string[3];
    // Four leading bytes plus four of policy make eight. With several policies in one frame the
    // last one counts; it is merely kept here, as later TLVs may still prove the frame faulty.
    if (subtype == 2 && length >= 8) {
        std::memcpy(w.policy, tlv->info_string + 4, 4);
        w.policySeen = true;
    } else if (subtype == 3) {
        trace_location(tlv);
    }
}

void take_tlv(lldp_port *p, RxWalk &w, lldp_tlv *tlv, u8 type, u16 length)
{
    if (type == TIME_TO_LIVE_TLV) take_ttl(p, tlv, length);
    if (lldp_validate(tlv) != XVALIDTLV) w.errors++;
    debug_lldp_printf(DEBUG_TLV, "Adding exploded TLV to MSAP TLV list.\n");
    if (type == CHASSIS_ID_TLV) take_chassis(w, tlv);
    else if (type == PORT_ID_TLV) take_port_id(w, tlv, length);
    else if (type == SYSTEM_CAPABILITIES_TLV) trace_capabilities(tlv, length);
    else if (type == ORG_SPECIFIC_TLV) take_media_tlv(w, tlv, length);
}

// Every TLV up to the end TLV; one past the frame ends the walk.
void walk_tlvs(lldp_port *p, RxWalk &w, u32 size)
{
    // Counts from the first TLV, which follows the 14-byte Ethernet header.
    u32 offset = 0;
    for (u32 number = 1;; number++) {
        if (14 + offset > size) {
            debug_lldp_printf(0, "[ERROR] Offset is larger than received frame!");
            w.errors++;
            return;
        }
        const u16 header = static_cast<u16>(byte_at(p, 14 + offset) << 8 | byte_at(p, 15 + offset));
        // The upper 7 bits are the type and the lower 9 the length: 0x0207 is type 1 with 7 bytes.
        const u8 type = static_cast<u8>(header >> 9);
        const u16 length = static_cast<u16>(header & 0x01FF);
        // The first three TLVs must be chassis id, port id and TTL, whose types are 1, 2 and 3, so
        // the position doubles as the expected type.
        if (number <= 3 && type != number) {
            debug_lldp_printf(0, "[ERROR] TLV number %d should have tlv_type %d, but is actually %d\n", number,
                              number, type);
            debug_lldp_printf(0, "[ERROR] statsFramesDiscardedTotal and statsFramesInErrorsTotal will be "
                                 "incremented as per 802.1AB 10.3.2\n");
            p->rx.statsFramesDiscardedTotal++;
            p->rx.statsFramesInErrorsTotal++;
            w.errors++;
        }
        // At offset 9 a TLV of 5 bytes ends at 14 + 9 + 2 + 5 = 30. The test must come before
        // lldp_tlv_make, which is given a pointer into the frame and this length.
        const u32 end = 14 + offset + 2 + length;
        if (end > size) {
            debug_lldp_printf(0, "[ERROR] Received a bad TLV:  %d bytes too long!  Frame will be skipped.\n",
                              static_cast<int>(end - size));
            w.errors++;
            return;
        }
        lldp_tlv *tlv = lldp_tlv_make(type, p->rx.frame + 14 + offset + 2, length);
        if (!tlv) {
            debug_lldp_printf(0, "[ERROR] Unable to malloc buffer in %s() at line: %d!\n", "rxProcessFrame", __LINE__);
            return;
        }
        take_tlv(p, w, tlv, type, length);
        // The list takes the record last: a list node that cannot be made
        // releases it.
        w.listEnd = add_tlv_at(tlv, w.listEnd);
        // Grows by at least the two header bytes, so even a run of empty TLVs reaches the end of
        // the frame.
        offset += length + 2u;
        debug_lldp_printf(0, "***** tlv_offset = %d\n\n", static_cast<int>(offset));
        if (type == END_OF_LLDPDU_TLV) return;
    }
}

// The frame's TLVs go to the MSAP cache under their MSAP; without one they are dropped.
void store_msap(lldp_port *p, RxWalk &w)
{
    if (!w.msap) {
        debug_lldp_printf(0, "[ERROR] No MSAP for TLVs in Frame!\n");
        destroy_tlv_list(&w.list);
        return;
    }
    p->rxChanges = 1;
    debug_lldp_printf(DEBUG_MSAP, "We have a(n) %d byte MSAP!\n", static_cast<int>(w.msapLength));
    auto *entry = static_cast<lldp_msap *>(std::calloc(1, sizeof(lldp_msap)));
    // The MSAP and the list have no owner yet at this point, so both are released here.
    if (!entry) {
        std::free(w.msap);
        destroy_tlv_list(&w.list);
        return;
    }
    entry->id = w.msap;
    entry->length = w.msapLength;
    entry->tlv_list = w.list;
    entry->rxInfoTTL = p->rx.rxTTL;
    debug_lldp_printf(DEBUG_MSAP, "Setting rxInfoTTL to: %d\n", entry->rxInfoTTL);
    // Takes over the entry in each of its outcomes: merged, dropped or added. It must not be
    // touched after this call.
    update_msap_cache(p, entry);
}

} // namespace

int rxProcessFrame(lldp_port *p)
{
    const u32 size = p->rx.recvsize > 0 ? static_cast<u32>(p->rx.recvsize) : 0;
    debug_lldp_printf(0, "(%s) Processing Frame: \n", p->if_name);
    debug_hex_dump(0, p->rx.frame, size < p->rx.framesize ? size : p->rx.framesize);

    RxWalk w;
    // Errors found here do not end the processing; the count is carried on and decides below
    // whether the policy is applied.
    w.errors = check_frame_header(p);
    walk_tlvs(p, w, size);
    store_msap(p, w);
    // Still set when a chassis id was not followed by a usable port id.
    destroy_tlv(&w.chassis);
    if (w.errors) debug_lldp_printf(0, "[WARNING] This frame had %d errors!\n", w.errors);
    // Only a sound LLDPDU to the LLDP address may move the board's VLAN,
    // priority and DSCP.
    if (w.policySeen && w.errors == 0) mnt_lldp_set_network_policy(w.policy);
    return w.errors;
}

void update_msap_cache(lldp_port *p, lldp_msap *entry)
{
    debug_lldp_printf(DEBUG_MSAP, "MSAP Length: %X\n", entry->length);
    for (lldp_msap *m = p->msap_cache; m; m = m->next) {
        // Lengths are compared first, so memcmp stays within both ids.
        if (m->length == entry->length && std::memcmp(m->id, entry->id, entry->length) == 0) {
            debug_lldp_printf(DEBUG_MSAP, "MSAP Cache Hit on %s\n", p->if_name);
            destroy_tlv_list(&m->tlv_list);
            m->tlv_list = entry->tlv_list;
            m->rxInfoTTL = entry->rxInfoTTL;
            // The cached entry now owns the list. Without this, free_msap would free it along with
            // the duplicate id and record.
            entry->tlv_list = nullptr;
            free_msap(entry);
            return;
        }
        debug_lldp_printf(DEBUG_MSAP, "Checking next MSAP entry...\n");
    }
    debug_lldp_printf(DEBUG_MSAP, "MSAP Cache Miss on %s\n", p->if_name);
    // Tested only after the search, so known neighbours are still refreshed when the cache is
    // full. The limit bounds the memory that ever new identities can take up.
    if (p->msap_count >= LLDP_MSAP_CACHE_MAX) {
        debug_lldp_printf(0, "[WARNING] MSAP cache of %s is full (%d): new neighbour dropped\n", p->if_name,
                          static_cast<int>(LLDP_MSAP_CACHE_MAX));
        p->rx.statsNeighboursDropped++;
        free_msap(entry);
        return;
    }
    entry->next = p->msap_cache;
    p->msap_cache = entry;
    p->msap_count++;
}

void mibDeleteObjects(lldp_port *p)
{
    // link is the pointer that leads to the current entry, so the head needs no special case.
    // After a removal it stays put and already leads to the next entry: TTLs 5, 0, 0, 3 leave 5
    // and 3.
    lldp_msap **link = &p->msap_cache;
    while (*link) {
        lldp_msap *m = *link;
        if (m->rxInfoTTL == 0) {
            *link = m->next;
            free_msap(m);
            p->msap_count--;
        } else {
            link = &m->next;
        }
    }
}

void mibDeleteAll(lldp_port *p)
{
    // Ignores the TTLs, unlike mibDeleteObjects, because the port itself is going away.
    while (lldp_msap *m = p->msap_cache) {
        p->msap_cache = m->next;
        free_msap(m);
    }
    p->msap_count = 0;
}
