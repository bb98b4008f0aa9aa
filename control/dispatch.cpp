// Receipt of call-server orders and their dispatch by order code. Runs on
// the main thread only, one order per tick.
#include "control/dispatch.h"

#include <cstring>

#include "board/hotpath.h"
#include "control/boardorders.h"
#include "control/callid.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/registration.h"
#include "control/restart.h"
#include "control/upper.h"
#include "runtime/trace.h"

namespace {

using Handler = void (*)(u8 slot, u8 *msg, u16 length);

constexpr u32 ORDER_CODES = RUMO_ORDER_CODES;

// Element list and code byte of an envelope.
inline u8 *elements(u8 *msg) { return msg + KLP_IE; }
inline u8 *order(u8 *msg) { return msg + KLP_CODE; }

void h_polling(u8 slot, u8 *msg, u16 len) { Cmd_Polling(slot, elements(msg), len); }

// End of registration: greetings, memory state, then registered.
void h_end_of_registration(u8 slot, u8 *msg, u16)
{
    // The hook is optional and gets a pointer to the code byte, not to the element list as the
    // other handlers do. It runs before end_of_recv_cmd, so its work is done first.
    if (g_ctlUpper.end_of_registration)
        g_ctlUpper.end_of_registration(slot, order(msg));
    end_of_recv_cmd();
}

void h_status(u8, u8 *, u16) { send_vstatus_msg(); }
void h_led_flash(u8, u8 *msg, u16) { process_led_flash(msg[KLP_IE + 1]); }
// The first argument is always 0 when the order comes through process_kalip_msg, which looks up no
// slot for this code. The envelope's own slot byte is therefore passed along as well.
void h_callid_set(u8 slot, u8 *msg, u16 len) { callid_set_ack(slot, msg[KLP_SLOT], elements(msg), len); }
void h_restart(u8 slot, u8 *msg, u16 len) { cmd_restart(slot, elements(msg), len); }
void h_attributes(u8, u8 *msg, u16 len) { set_board_attributes(elements(msg), len); }
void h_upgrade(u8, u8 *msg, u16 len) { config_upgrade(elements(msg), len, 0); }
void h_kest_info(u8, u8 *msg, u16 len) { parse_kest_info(len, elements(msg)); }
void h_kest_restart(u8 slot, u8 *msg, u16 len) { kest_restart(slot, elements(msg), len); }
void h_cm_mac(u8 slot, u8 *msg, u16 len) { change_cm_mac(slot, elements(msg), len); }
void h_stat_req(u8 slot, u8 *msg, u16 len) { Cmd_Stat_Req(slot, elements(msg), len); }
void h_line_control(u8 slot, u8 *msg, u16 len) { Cmd_Line_Control(slot, elements(msg), len); }
struct OrderEntry {
    u8 code;
    Handler handler;
};

constexpr OrderEntry kOrders[] = {
    {KLP_ORD_STATUS, h_status},
    {KLP_ORD_RESTART, h_restart},
    {KLP_ORD_LED_FLASH, h_led_flash},
    {KLP_ORD_BOARD_ATTRIBUTES, h_attributes},
    {KLP_ORD_UPGRADE, h_upgrade},
    {KLP_ORD_KEST_INFO, h_kest_info},
    {KLP_MSG_POLLING, h_polling},
    {KLP_ORD_KEST_RESTART, h_kest_restart},
    {KLP_MSG_CALLID_SET, h_callid_set},
    {KLP_ORD_END_OF_REGISTRATION, h_end_of_registration},
    {KLP_ORD_CM_MAC, h_cm_mac},
    {KLP_ORD_STAT_REQ, h_stat_req},
    {KLP_ORD_LINE_CONTROL, h_line_control},
};

// The table is built at compile time from kOrders, so dispatch is a single index. Codes not listed
// stay null and fall through to g_rumoUpperOrders. If a code were listed twice, the later entry
// would win.
struct OrderTable {
    Handler h[ORDER_CODES] = {};
    constexpr OrderTable()
    {
        for (const OrderEntry &e : kOrders)
            h[e.code] = e.handler;
    }
};
constexpr OrderTable kTable;

} // namespace

// Consulted only for codes that kTable leaves empty, so an entry here cannot replace a handler of
// this file.
rumo_handler g_rumoUpperOrders[RUMO_ORDER_CODES];
VMB_TICK_STATE ctl_upper g_ctlUpper;

bool kalip_order_allowed_unregistered(u8 code)
{
    // Before the call server has given its call ids, anyone may send with
    // call id 0: take only what registration itself needs.
    return code == KLP_MSG_POLLING || code == KLP_MSG_CALLID_SET || code == KLP_ORD_END_OF_REGISTRATION;
}

// True only while slots 0 to 7 all hold 0. A forgotten slot holds FE FE FE FE, which is not 0, so
// forgetting call ids does not bring back the state before registration.
static bool _NoCallIdYet()
{
    for (int i = 0; i < 8; i++)
        if (call_id(static_cast<u8>(i)) != 0)
            return false;
    return true;
}

void process_kalip_msg(const u8 *queueMessage)
{
    if (!queueMessage)
        return;
    u8 sender = 0xFF, kind = 0xFF;
    u16 plen = 0;
    ptMsgQReadHeaderAll(queueMessage, &sender, &kind, &plen);
    // Only what the receive path queued as call-server orders.
    if (sender != PROT_RX || kind != MPPPCmd)
        return;
    u32 sub = 0;
    const u8 *p1 = nullptr, *p2 = nullptr;
    u16 l1 = 0, l2 = 0;
    if (ptMsgQGetParamType3(queueMessage, &sub, &p1, &l1, &p2, &l2) != 0)
        return;
    // The envelope is the second parameter. It must hold a whole header, otherwise the unsigned
    // subtraction of KLP_HDR_LEN further down would wrap to a huge length.
    if ((sub != 2 && sub != 4) || !p2 || l2 < KLP_HDR_LEN)
        return;

    // The handlers work on a copy whose element length never runs past
    // what was received.
    u8 msg[1024] = {0};
    u32 got = l2 < sizeof msg ? l2 : sizeof msg;
    memcpy(msg, p2, got);
    const u8 code = msg[KLP_CODE];
    // The length field is high byte first and counts the elements only. If it says 500 but 40
    // bytes follow the header, len becomes 40, and so does the field in the copy.
    u32 len = (static_cast<u32>(msg[KLP_LEN]) << 8) | msg[KLP_LEN + 1];
    if (len > got - KLP_HDR_LEN) {
        // Handlers that read the length from the order itself see it cut too.
        len = got - KLP_HDR_LEN;
        msg[KLP_LEN] = static_cast<u8>(len >> 8);
        msg[KLP_LEN + 1] = static_cast<u8>(len);
    }

    u8 slot = 0;
    // These three orders are taken whatever call id they carry, and go to their handlers with slot
    // 0.
    if (code != KLP_ORD_RESTART && code != KLP_ORD_KEST_RESTART && code != KLP_MSG_CALLID_SET) {
        static const u8 any_slot0[4] = {
            static_cast<u8>(KLP_SLOT0_CALLID >> 24), static_cast<u8>(KLP_SLOT0_CALLID >> 16),
            static_cast<u8>(KLP_SLOT0_CALLID >> 8), static_cast<u8>(KLP_SLOT0_CALLID)};
        // This fixed call id stands for slot 0 without a lookup. Its bytes are laid out high byte
        // first to compare with the message as received.
        if (memcmp(msg, any_slot0, 4) != 0) {
            int found = -1;
            for (int i = 0; i < 8; i++) {
                const u32 id = call_id(static_cast<u8>(i));
                // Stored ids are kept as received, so the bytes are compared without any swap. The
                // first match wins: before a call-id set every id is 0, and a message with call id
                // 0 gets slot 0. An unknown id drops the message.
                if (memcmp(msg, &id, 4) == 0) {
                    found = i;
                    break;
                }
            }
            if (found < 0)
                return;
            slot = static_cast<u8>(found);
        }
    }

    // The restart orders are traced only with the message trace on too.
    const bool restart = code == KLP_ORD_RESTART || code == KLP_ORD_KEST_RESTART;
    if (trace_switch(TR_CALLS) && (!restart || trace_switch(TR_MESSAGES)))
        kalip_trace("C>", msg, len + KLP_HDR_LEN);

    // This check comes after the trace, so an order refused here still shows up in it.
    if (_NoCallIdYet() && !kalip_order_allowed_unregistered(code))
        return;

    process_rumo_cmdevt(slot, msg, static_cast<u16>(len));
}

void process_rumo_cmdevt(u8 slot, u8 *message, u16 length)
{
    const u8 code = message[KLP_CODE];
    // During a download polling is still answered, and every other order is dropped without a
    // reply from here.
    if (g_bDownloading == 1) {
        if (code == KLP_MSG_POLLING)
            Cmd_Polling(slot, elements(message), length);
        return;
    }
    // Both tables have ORDER_CODES entries, so this bound protects the two lookups below. A code
    // with no handler in either is ignored.
    if (code >= ORDER_CODES)
        return;
    if (kTable.h[code])
        kTable.h[code](slot, message, length);
    else if (g_rumoUpperOrders[code])
        g_rumoUpperOrders[code](slot, message, length);
}
