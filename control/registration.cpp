// Registration with the call server and the keep-alive watches. All times
// are main-loop ticks.
#include "control/registration.h"
#include "control/regstate.h"

#include <arpa/inet.h>

#include <cstring>

#include "board/hotpath.h"
#include "control/callid.h"
#include "control/devices.h"
#include "control/idleticks.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/natsteps.h"
#include "control/ptstack/natcli.h"
#include "control/startup.h"
#include "control/upper.h"
#include "runtime/config.h"
#include "runtime/print.h"
#include "runtime/trace.h"

namespace {
// Registers the board with the call server and handles the polls, working on one shared record.
// process_registration counts down once per call; when the count runs out it lets the NAT step go
// first, picks the server's address or the group, sends the element list and marks the board
// unregistered. The small setters let other modules change when and how the next attempt goes.
VMB_TICK_STATE RegState s_reg;
}

VMB_TICK_PATH RegState &reg_state() { return s_reg; }

VMB_TICK_PATH bool registered() { return s_reg.callid_set && s_reg.cadence_set; }
bool has_call_id() { return s_reg.callid_set; }
bool has_cadence() { return s_reg.cadence_set; }
void note_call_id_given() { s_reg.callid_set = 1; }
void forget_registration()
{
    s_reg.cadence_set = 0;
    s_reg.callid_set = 0;
}
void registration_retry_in(i32 ticks) { s_reg.retry_ticks = ticks; }
// Adds to the ticks left instead of replacing them: 30 left and a call with 100 give 130.
void registration_retry_later(i32 ticks) { s_reg.retry_ticks += ticks; }
void register_unicast() { s_reg.unicast = 1; }
void reset_registration_tries() { s_reg.retries = 0; }
void set_reset_cause(u8 cause) { s_reg.reset_cause = cause; }
void forget_mapped_addr()
{
    // build_kalip_regmsg tests for a zero address, so the next registration carries no NAT
    // elements unless a new one is found.
    s_reg.mapped_ip = 0;
    s_reg.mapped_port = 0;
}
u16 kesp_poll_ticks() { return s_reg.kesp_polls; }
u16 event_poll_ticks() { return s_reg.event_polls; }


static u32 _PutIe(u8 *p, u8 id, u8 len)
{
    p[0] = id;
    p[1] = len;
    return 2;
}

// Takes host order, hence the ntohl on own, server and router address; the mapped address is kept
// in host order and goes in as it is.
static void _PutBe32(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v >> 24);
    p[1] = static_cast<u8>(v >> 16);
    p[2] = static_cast<u8>(v >> 8);
    p[3] = static_cast<u8>(v);
}

// Nothing checks the room in out. The longest list is 79 bytes: 60 that are always sent, 6 of mode
// flags and 13 of NAT elements. A new element must fit both the caller's buffer and the size given
// in the header.
u16 build_kalip_regmsg(u8 *out, u8 cause)
{
    u32 o = 0;
    o += _PutIe(out + o, KLP_IE_MAC_ADDR, 6);
    memcpy(out + o, own_mac(), 6);
    o += 6;
    o += _PutIe(out + o, KLP_IE_IP_ADDR, 4);
    _PutBe32(out + o, ntohl(own_ip()));
    o += 4;
    o += _PutIe(out + o, KLP_IE_BOARD_KIND, 1);
    out[o++] = KLP_BOARD_KIND;
    o += _PutIe(out + o, KLP_IE_PORT, 2);
    out[o++] = static_cast<u8>(KLP_UDP_PORT >> 8);
    out[o++] = static_cast<u8>(KLP_UDP_PORT);
    o += _PutIe(out + o, KLP_IE_CHANNEL_COUNT, 1);
    out[o++] = KLP_CHANNEL_COUNT;
    o += _PutIe(out + o, KLP_IE_BASE_CODEC, 1);
    out[o++] = KLP_BASE_CODEC_REG;
    o += _PutIe(out + o, KLP_IE_PACKET_INTERVAL, 4);
    _PutBe32(out + o, KLP_PACKET_INTERVALS_REG);
    o += 4;
    o += _PutIe(out + o, KLP_IE_RESET_CAUSE, 1);
    out[o++] = cause;
    o += _PutIe(out + o, KLP_IE_VOICE_PORTS, 1);
    out[o++] = KLP_CHANNEL_COUNT;
    o += _PutIe(out + o, KLP_IE_VERSION, 4);
    // Sends characters, not numbers, and leaves out index 1: "2.105" goes out as '2', '1', '0',
    // '5'. The text must have at least five characters.
    out[o++] = static_cast<u8>(g_ascVersion[0]);
    out[o++] = static_cast<u8>(g_ascVersion[2]);
    out[o++] = static_cast<u8>(g_ascVersion[3]);
    out[o++] = static_cast<u8>(g_ascVersion[4]);
    if (!remote_mode()) {
        u32 flags = 0;
        if (direct_send_mode() != 1)
            flags |= KLP_MODE_NO_DIRECT_SEND;
        if (dhcp_mode())
            flags |= KLP_MODE_DHCP;
        o += _PutIe(out + o, KLP_IE_MODE_FLAGS, 4);
        _PutBe32(out + o, flags);
        o += 4;
    } else {
        o += _PutIe(out + o, KLP_IE_REMOTE_MODE, 1);
        out[o++] = KLP_REMOTE_MODE;
    }
    const bool nat = s_reg.mapped_ip != 0 && (remote_mode() || direct_send_mode() != 1);
    if (nat) {
        o += _PutIe(out + o, KLP_IE_NAT_IP_ADDR, 4);
        _PutBe32(out + o, s_reg.mapped_ip);
        o += 4;
        o += _PutIe(out + o, KLP_IE_NAT_PORT, 2);
        out[o++] = static_cast<u8>(s_reg.mapped_port >> 8);
        out[o++] = static_cast<u8>(s_reg.mapped_port);
        o += _PutIe(out + o, KLP_IE_NAT_ENV, 1);
        out[o++] = s_reg.kest_in_nat == 1 ? 1 : 0;
    }
    o += _PutIe(out + o, KLP_IE_SECURITY, 1);
    out[o++] = KLP_SECURITY_REG;
    o += _PutIe(out + o, KLP_IE_KESP_IP_ADDR, 4);
    _PutBe32(out + o, ntohl(kest_ip()));
    o += 4;
    o += _PutIe(out + o, KLP_IE_ROUTERIP_ADDR, 4);
    _PutBe32(out + o, ntohl(router_ip()));
    o += 4;
    return static_cast<u16>(o);
}

int send_kalip_regmsg(u8 unicast, u8 cause)
{
    u8 list[96];
    u16 len = build_kalip_regmsg(list, cause);
    check_mcast_mbship_add_drop(0);
    return send_kalip_msg(KLP_REG_CALLID, KLP_MSG_REGISTRATION, len, list,
                          unicast ? str_kesp_ipaddr : nullptr);
}

void process_registration()
{
    s_reg.retry_ticks--;
    if (s_reg.retry_ticks > 0)
        return;

    forget_slots();
    // Set before the NAT step, which may end this turn: unless it sets other values, the next try
    // comes 5 ticks later.
    s_reg.unicast = 1;
    s_reg.retry_ticks = 5;
    if (stun_registration_step())
        return;

    if (remote_mode() || direct_send_mode() != 1) {
        s_reg.unicast = 1;
        s_reg.retry_ticks = 500;
    } else {
        // Unicast, then twice to the group, with growing pauses.
        s_reg.retries++;
        const i32 n = s_reg.retries;
        // n = 1 waits 4000 ticks after a unicast, n = 2 and 3 wait 5000 and 6000 after a group
        // send; then the count returns to 0 and the round starts over.
        s_reg.retry_ticks = 1000 * n + 3000;
        s_reg.unicast = (n == 1) ? 1 : 0;
        if (n >= 3)
            s_reg.retries = 0;
    }
    forget_direct_send();
    if (trace_switch(TR_CALLS))
        mt_printf("\r\nretry_cnt[%d], g_bunicast[%d], %s, %08x\r\n", s_reg.retries, s_reg.unicast,
                  str_kesp_macaddr, kest_ip());
    send_kalip_regmsg(s_reg.unicast, s_reg.reset_cause);
    s_reg.callid_set = 0;
    s_reg.cadence_set = 0;
}

// With 50 ticks left the 50th call from now does the work, so at most 49 may be skipped. At least
// 1 is returned, also when the count has already run out.
u32 process_registration_due() { return s_reg.retry_ticks > 1 ? static_cast<u32>(s_reg.retry_ticks) : 1; }

void process_registration_skip(u32 n) { s_reg.retry_ticks -= static_cast<i32>(n); }

void Cmd_Polling(u8 slot, u8 *elements, u16 length)
{
    if (length > 0 && elements && elements[0] == KLP_POLL_ANSWER) {
        s_reg.event_polls = 0;   // the answer to the board's own poll
        return;
    }
    polling_ack(slot);
    // Starts at 1 because 0 stands for no poll received yet.
    s_reg.kesp_polls = 1;
}

void Polling_Event()
{
    static const u8 data[3] = {KLP_POLL_ANSWER, KLP_POLL_EVENT_REST, KLP_POLL_EVENT_REST};
    send_kalip_msg(call_id(0), KLP_MSG_POLLING, sizeof data, data, str_kesp_ipaddr);
}

// The answer is a polling message without elements. Slots run from 0 to 7; others get no answer.
void polling_ack(u8 slot)
{
    if (slot > 7)
        return;
    send_kalip_msg(call_id(slot), KLP_MSG_POLLING, 0, nullptr, str_kesp_ipaddr);
}
