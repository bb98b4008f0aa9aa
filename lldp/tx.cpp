// Transmit machine (IEEE 802.1AB) and the information LLDPDU.
#include "lldp/tx.h"

#include <cstring>

#include "lldp/lldp.h"
#include "lldp/trace.h"
#include "lldp/values.h"

// Runs a port's transmit side: one call of txStatemachineRun makes the due transition, performs
// the new state's work and then counts the timers down. When both timers of an idle port reach
// zero, the LLDPDU is built in the port's frame buffer and sent within that same run; the next run
// goes back to idle and reloads the timers. State, timers, buffer and counters live in the
// lldp_port. The TLVs of a frame exist only while it is built: they are listed, flattened behind
// the Ethernet header and freed.
const u8 LLDP_MULTICAST_MAC[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E};

namespace {

// Interval 30 times hold 4 gives 120 seconds. The cap is the largest value the 2-byte TTL field
// can carry.
u16 ttl_of(const lldp_port *p)
{
    const u32 ttl = static_cast<u32>(p->tx.msgTxInterval) * p->tx.msgTxHold;
    return static_cast<u16>(ttl < 65535 ? ttl : 65535);
}

// Both counters stop at 0, so a timer that has run out stays that way until TX_IDLE is entered
// again.
void tx_do_update_timers(lldp_port *p)
{
    if (p->tx.txDelayWhile) p->tx.txDelayWhile--;
    if (p->tx.txTTR) p->tx.txTTR--;
    if (p->tx.txTTR % 10 == 5) debug_lldp_printf(DEBUG_STATE, "[TIMER] (%s) txTTR: %d\n", p->if_name, p->tx.txTTR);
}

void txGlobalStatemachineRun(lldp_port *p)
{
    if (p->portEnabled == 0) {
        p->portEnabled = 1;
        txChangeToState(p, TX_LLDP_INITIALIZE);
    }
    switch (p->tx.state) {
    case TX_LLDP_INITIALIZE:
        if (p->adminStatus == LLDP_ENABLED_RX_TX) txChangeToState(p, TX_IDLE);
        break;
    case TX_IDLE:
        // With interval 30 and delay 2, the run entering idle already takes txTTR to 29, the 30th
        // run takes it to 0 and the 31st sends. The 32nd returns to idle, so frames are 31 runs
        // apart.
        if (p->tx.txDelayWhile == 0 && p->tx.txTTR == 0) txChangeToState(p, TX_INFO_FRAME);
        break;
    case TX_INFO_FRAME: txChangeToState(p, TX_IDLE); break;
    default: debug_lldp_printf(0, "[ERROR] The TX State Machine is broken!\n"); break;
    }
}

// Copies a board value into the agent's working string; its length, 0 when empty.
u16 working_text(int (*getter)(char *, size_t), char *work)
{
    // A zero result from the getter counts as an empty value.
    if (!getter(work, LLDP_WORK_STRING)) return 0;
    const size_t n = strnlen(work, LLDP_WORK_STRING - 1);
    // 255 is also the longest text the name and description validators accept.
    return static_cast<u16>(n < 255 ? n : 255);
}

} // namespace

const char *txStateFromID(u8 state)
{
    switch (state) {
    case TX_LLDP_INITIALIZE: return "TX_LLDP_INITIALIZE";
    case TX_IDLE: return "TX_IDLE";
    case TX_SHUTDOWN_FRAME: return "TX_SHUTDOWN_FRAME";
    case TX_INFO_FRAME: return "TX_INFO_FRAME";
    default:
        debug_lldp_printf(0, "[ERROR] Unknown TX State: '%d'\n", state);
        return "Unknown";
    }
}

// Repeated on each run that stays in TX_LLDP_INITIALIZE, so the frame counter restarts there too.
void txInitializeLLDP(lldp_port *p)
{
    p->tx.msgTxHold = 4;
    p->tx.msgTxInterval = 30;
    p->tx.txDelay = 2;
    p->tx.statsFramesOutTotal = 0;
}

// An illegal transition is only traced; the state changes all the same.
void txChangeToState(lldp_port *p, u8 state)
{
    const u8 from = p->tx.state;
    bool legal = true;
    switch (state) {
    // 802.1AB notes the entry at the port's first tick, when it is enabled.
    case TX_LLDP_INITIALIZE: legal = !p->portEnabled; break;
    case TX_IDLE: legal = from == TX_LLDP_INITIALIZE || from == TX_INFO_FRAME; break;
    case TX_INFO_FRAME: legal = from == TX_IDLE; break;
    default: break;
    }
    if (!legal)
        debug_lldp_printf(DEBUG_STATE, "[ERROR] Illegal Transition: [%s] %s -> %s\n", p->if_name,
                          txStateFromID(from), txStateFromID(state));
    debug_lldp_printf(DEBUG_STATE, "%s -> %s\n", txStateFromID(from), txStateFromID(state));
    p->tx.state = state;
    if (state == TX_IDLE) {
        // The TTL is fixed on entering idle, so a later change of interval or hold reaches the
        // frames only after the next entry.
        p->tx.txTTL = ttl_of(p);
        p->tx.txTTR = p->tx.msgTxInterval;
        p->tx.txDelayWhile = p->tx.txDelay;
        lldp_port_view_publish(p);
    }
}

void txStatemachineRun(lldp_port *p)
{
    txGlobalStatemachineRun(p);
    switch (p->tx.state) {
    case TX_LLDP_INITIALIZE: txInitializeLLDP(p); break;
    case TX_IDLE: break;
    case TX_INFO_FRAME:
        // The frame must be rebuilt for each send, because txFrame wipes the buffer.
        mibConstrInfoLLDPDU(p);
        txFrame(p);
        break;
    default: break;
    }
    // Counting comes last, so timers loaded in this run lose their first tick at once.
    tx_do_update_timers(p);
}

// ---------------------------------------------------------------- the TLVs

lldp_tlv *create_chassis_id_tlv(const lldp_port *p)
{
    // Six bytes of information make the wire header 02 06 (1 << 9 | 6).
    const u8 info[6] = {5, 1, p->source_ipaddr[0], p->source_ipaddr[1], p->source_ipaddr[2], p->source_ipaddr[3]};
    return lldp_tlv_make(CHASSIS_ID_TLV, info, sizeof info);
}

lldp_tlv *create_port_id_tlv(const lldp_port *p)
{
    u8 info[7] = {3};
    std::memcpy(info + 1, p->source_mac, 6);
    return lldp_tlv_make(PORT_ID_TLV, info, sizeof info);
}

lldp_tlv *create_ttl_tlv(const lldp_port *p)
{
    // High byte first: 120 goes out as 00 78.
    const u8 info[2] = {static_cast<u8>(p->tx.txTTL >> 8), static_cast<u8>(p->tx.txTTL)};
    return lldp_tlv_make(TIME_TO_LIVE_TLV, info, sizeof info);
}

lldp_tlv *create_port_description_tlv(const lldp_port *p)
{
    // The bound covers a name that fills its array without a terminator. An empty name still
    // yields a TLV, of length 0.
    const size_t n = strnlen(p->if_name, sizeof p->if_name);
    return lldp_tlv_make(PORT_DESCRIPTION_TLV, reinterpret_cast<const u8 *>(p->if_name), static_cast<u16>(n));
}

lldp_tlv *create_system_name_tlv(const lldp_port *)
{
    char *w = lldp_work_system_name();
    const u16 n = working_text(get_lldp_system_name, w);
    // An empty name returns null, which add_tlv ignores, so the frame goes without this TLV.
    return n ? lldp_tlv_make(SYSTEM_NAME_TLV, reinterpret_cast<const u8 *>(w), n) : nullptr;
}

lldp_tlv *create_system_description_tlv(const lldp_port *)
{
    char *w = lldp_work_system_desc();
    const u16 n = working_text(get_lldp_system_desc, w);
    return n ? lldp_tlv_make(SYSTEM_DESCRIPTION_TLV, reinterpret_cast<const u8 *>(w), n) : nullptr;
}

lldp_tlv *create_system_capabilities_tlv(const lldp_port *)
{
    const u16 c = get_lldp_capabilities();
    // The same word fills both the supported and the enabled capabilities.
    const u8 info[4] = {static_cast<u8>(c >> 8), static_cast<u8>(c), static_cast<u8>(c >> 8), static_cast<u8>(c)};
    return lldp_tlv_make(SYSTEM_CAPABILITIES_TLV, info, sizeof info);
}

lldp_tlv *create_management_address_tlv(const lldp_port *p)
{
    // The leading 5 counts the address subtype and the four address bytes after it. The interface
    // number goes high byte first, so 258 becomes 00 00 01 02, and the last 0 is an empty object
    // identifier.
    const u8 info[12] = {5,
                         1,
                         p->source_ipaddr[0],
                         p->source_ipaddr[1],
                         p->source_ipaddr[2],
                         p->source_ipaddr[3],
                         3,
                         static_cast<u8>(p->if_index >> 24),
                         static_cast<u8>(p->if_index >> 16),
                         static_cast<u8>(p->if_index >> 8),
                         static_cast<u8>(p->if_index),
                         0};
    return lldp_tlv_make(MANAGEMENT_ADDRESS_TLV, info, sizeof info);
}

lldp_tlv *create_end_of_lldpdu_tlv(const lldp_port *) { return lldp_tlv_make(END_OF_LLDPDU_TLV, nullptr, 0); }

// ---------------------------------------------------------------- the frame

void mibConstrInfoLLDPDU(lldp_port *p)
{
    // Comes before the address, name and index are read below, so whatever it updates is already
    // in this frame.
    refreshInterfaceData(p);
    lldp_port_view_publish(p);
    u8 *f = p->tx.frame;
    const u32 room = p->tx.framesize;
    if (!f || room < LLDP_MIN_FRAME) {
        // A size of 0 tells txFrame that no frame was built.
        p->tx.sendsize = 0;
        return;
    }
    std::memcpy(f, LLDP_MULTICAST_MAC, 6);
    std::memcpy(f + 6, p->source_mac, 6);
    f[12] = static_cast<u8>(LLDP_ETHERTYPE >> 8);
    f[13] = static_cast<u8>(LLDP_ETHERTYPE);

    lldp_tlv_list *list = nullptr;
    // Chassis, port and TTL must lead in this order under 802.1AB. A record that could not be made
    // is null and is skipped.
    add_tlv(create_chassis_id_tlv(p), &list);
    add_tlv(create_port_id_tlv(p), &list);
    add_tlv(create_ttl_tlv(p), &list);
    add_tlv(create_port_description_tlv(p), &list);
    add_tlv(create_system_name_tlv(p), &list);
    add_tlv(create_system_description_tlv(p), &list);
    add_tlv(create_system_capabilities_tlv(p), &list);
    add_tlv(create_management_address_tlv(p), &list);
    // Has to precede the end TLV, since the loop below stops there.
    if (lldp_med_enabled()) lldp_add_med_tlvs(&list);
    add_tlv(create_end_of_lldpdu_tlv(p), &list);

    // A TLV that does not fit is left out; two bytes stay for the end.
    u32 offset = 14;
    bool ended = false;
    for (lldp_tlv_list *n = list; n && !ended; n = n->next) {
        ended = n->tlv->type == END_OF_LLDPDU_TLV;
        // With room 100 and offset 90, an ordinary TLV may take 8 bytes and the end TLV all 10.
        // Offset thus stays at or below room - 2 after each ordinary TLV, and the unsigned
        // subtraction cannot wrap.
        const u32 size = lldp_tlv_flatten_into(n->tlv, f + offset, room - offset - (ended ? 0 : 2));
        if (!size) {
            debug_lldp_printf(0, "[ERROR] TLV type %d does not fit in the frame!\n", n->tlv->type);
            // Later, smaller TLVs still get their chance.
            continue;
        }
        debug_lldp_printf(0, "[NORMAL] >>> tlv->size=%d, frame_offset=%d\n", static_cast<int>(size),
                          static_cast<int>(offset));
        offset += size;
    }
    destroy_tlv_list(&list);
    // Reached when the end record could not be allocated; the two reserved bytes then hold its
    // wire form, 00 00.
    if (!ended) {
        f[offset] = 0;
        f[offset + 1] = 0;
        offset += 2;
    }
    // Padding bytes are not written here; they rely on txFrame having zeroed the buffer after the
    // previous send.
    p->tx.sendsize = offset < LLDP_MIN_FRAME ? LLDP_MIN_FRAME : offset;
}

// The result of lldp_write is only traced: the counter rises and 0 is returned whatever it was.
int txFrame(lldp_port *p)
{
    debug_lldp_printf(0, "[NORMAL] %s():%d >>> lldp_port->tx.sendsize=%ld\n", __func__, __LINE__,
                      static_cast<long>(p->tx.sendsize));
    debug_lldp_printf(0, "Sending LLDPDU on [%s] : FramesOutTotal=%d\n", p->if_name,
                      static_cast<int>(p->tx.statsFramesOutTotal));
    const i32 n = lldp_write(p);
    debug_lldp_printf(0, "[NORMAL] %s():%d >>> lldp_write return length = %d\n", __func__, __LINE__, n);
    // Taking the smaller size keeps the wipe inside the buffer.
    if (p->tx.frame) std::memset(p->tx.frame, 0, p->tx.sendsize < p->tx.framesize ? p->tx.sendsize : p->tx.framesize);
    p->tx.statsFramesOutTotal++;
    return 0;
}
