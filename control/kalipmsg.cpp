// Call-server messages: building, sending, element walking and tracing.
#include "control/kalipmsg.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "control/callid.h"
#include "control/mainloop.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "control/upper.h"
#include "runtime/print.h"
#include "runtime/trace.h"

// Set once a message went with the call server's MAC: the stack's send
// thread then finds that MAC for the server's address (GetKest_MacSearch).
static u8 g_bDirectSend;

bool direct_send_on() { return g_bDirectSend != 0; }
void forget_direct_send() { g_bDirectSend = 0; }

void kalip_trace(const char *tag, const u8 *message, u32 length)
{
    // Printed in pieces: a long message must not be cut by the print queue.
    char line[160];
    int n = snprintf(line, sizeof line, "\r\n%06ld %s ", static_cast<long>(timer_ticks()), tag);
    for (u32 i = 0; i < length; i++) {
        // One round adds at most a space and two digits. Printing once fewer than 8 places are
        // left keeps room for that, for the closing line end and for the terminating zero.
        if (n > static_cast<int>(sizeof line) - 8) {
            mt_printf("%s", line);
            n = 0;
        }
        if (i == 4 || i == 6 || i == 7 || i == 9)
            line[n++] = ' ';
        n += snprintf(line + n, sizeof line - n, "%02X", message[i]);
    }
    snprintf(line + n, sizeof line - n, "\r\n");
    mt_printf("%s", line);
}

// Builds header, element 72 if set, the caller's data and the call-id element if switched on, in
// that order, and queues the result for sending. Returns -1 when nothing was queued because of the
// arguments or the size, otherwise the queue's own result.
int send_kalip_msg(u32 callid, u8 code, i32 length, const u8 *data, const char *destination)
{
    if (length < 0 || (length > 0 && !data))
        return -1;
    // The length field must count the added elements too: 2 + 2 bytes for the first, 2 + 4 for the
    // call id. With 10 bytes of data and both present, total is 20 and the field holds 00 14.
    u32 total = static_cast<u32>(length);
    if (wslot())
        total += 4;
    if (send_call_id())
        total += 6;
    if (KLP_HDR_LEN + total > KALIP_MSG_MAX)
        return -1;

    u8 msg[1024] = {0};
    // The call id is kept in memory as it was received, so a plain copy puts the same bytes back
    // on the wire.
    memcpy(msg + KLP_CALLID, &callid, 4);
    msg[KLP_SLOT] = env_slot();
    msg[KLP_TWO] = KLP_ENVELOPE_TWO;
    msg[KLP_CODE] = code;
    msg[KLP_LEN] = static_cast<u8>(total >> 8);
    msg[KLP_LEN + 1] = static_cast<u8>(total);
    u32 off = KLP_IE;
    if (wslot()) {
        msg[off++] = KLP_IE_WSLOT;
        msg[off++] = 2;
        const u16 w = wslot();
        memcpy(msg + off, &w, 2);   // the two bytes as received
        off += 2;
    }
    if (length > 0) {
        memcpy(msg + off, data, static_cast<u32>(length));
        off += static_cast<u32>(length);
    }
    if (send_call_id()) {
        msg[off++] = KLP_IE_CALLID;
        msg[off++] = 4;
        memcpy(msg + off, &callid, 4);
        off += 4;
    }

    int rc;
    // Only a registration without a destination goes out by multicast. Given a destination it is
    // sent to that address, and any other code without one is refused.
    const bool multicast = (code == KLP_MSG_REGISTRATION && !destination);
    if (multicast) {
        rc = ptMsgQSendMPPPEvtMC(main_tx_queue(), APP_MAIN, msg, off);
    } else {
        if (!destination)
            return -1;
        PtAddrInfo ai;
        int ailen = MakeAddInfo_M(&ai, destination, KLP_UDP_PORT);
        rc = ptMsgQSendType3Msg(main_tx_queue(), APP_MAIN, MPPPEvt, 1, ai.ie,
                                static_cast<u32>(ailen), msg, off);
    }
    // Traced after queueing and whatever rc is, so a traced message was not necessarily accepted
    // by the queue.
    if (trace_switch(TR_CALLS))
        kalip_trace(multicast ? "E]" : "E>", msg, off);
    return rc;
}

// Slots 0 to 7 only, although call_id also knows slot 8. The destination is the primary call
// server's address.
int orz_send_event_to_kesp(u8 channel, u8 code, u16 length, const u8 *data)
{
    if (channel > 7)
        return -1;
    return send_kalip_msg(call_id(channel), code, length, data, str_kesp_ipaddr);
}

// Steps from one element to the next; 0 when the walk must end.
static u32 _IeStep(const u8 *list, u32 off, u32 length)
{
    if (list[off] >= KLP_IE_ONE_BYTE)
        return 1;
    if (off + 1 >= length)
        return 0;   // the length byte itself lies past the list
    // Id byte, length byte and value: a length of 3 steps 5 bytes. The step may lead past the
    // list, so callers test the offset again before reading.
    return static_cast<u32>(list[off + 1]) + 2;
}

// The result points at the id byte, not at the value. The element's stated length may still run
// past the list; kalip_ie_value_len gives the part that can be read.
const u8 *search_ie(const u8 *list, u8 id, u16 length)
{
    if (!list || length == 0)
        return nullptr;
    u32 off = 0;
    while (off < length) {
        if (list[off] == id)
            return list + off;
        u32 step = _IeStep(list, off, length);
        if (step == 0)
            return nullptr;
        off += step;
    }
    return nullptr;
}

// Returns the offset just behind the element, counted from the start of the list, and not the
// length of its value. An element at offset 4 with one value byte gives 7; 0 means not found. The
// result is not limited to the list's length.
u16 search_ie_len(const u8 *list, u8 id, u16 length)
{
    const u8 *ie = search_ie(list, id, length);
    if (!ie)
        return 0;
    u32 off = static_cast<u32>(ie - list);
    if (id >= KLP_IE_ONE_BYTE)
        return static_cast<u16>(off + 1);
    u32 len = (off + 1 < length) ? list[off + 1] : 0;
    return static_cast<u16>(off + len + 2);
}

u16 kalip_ie_value_len(const u8 *list, u16 length, const u8 *ie)
{
    if (!list || !ie || ie < list || ie >= list + length || *ie >= KLP_IE_ONE_BYTE)
        return 0;
    u32 off = static_cast<u32>(ie - list);
    if (off + 2 > length)
        return 0;
    // The stated length is cut to what the list holds: a length byte of 20 with 5 bytes left gives
    // 5.
    u32 avail = length - off - 2;
    u32 len = ie[1];
    return static_cast<u16>(len < avail ? len : avail);
}

// With subId 0 it finds an element of the list itself, otherwise one inside the value of an
// element with this id. If that element lacks the sub-element, the walk goes on to the next one
// with the same id.
const u8 *SearchSubIE(const u8 *list, u8 id, u8 subId, u16 length)
{
    if (!list || length == 0)
        return nullptr;
    // r is the number of bytes from off to the end of the list. It is at least 1 at the top of
    // each round, so cur[0] can be read.
    u32 r = length;
    u32 off = 0;
    for (;;) {
        const u8 *cur = list + off;
        const u8 *cand = nullptr;
        if (cur[0] == id) {
            if (subId != 0) {
                if (cur[0] < KLP_IE_ONE_BYTE && r >= 2) {
                    u32 vlen = cur[1] < r - 2 ? cur[1] : r - 2;
                    cand = search_ie(cur + 2, subId, static_cast<u16>(vlen));
                }
            } else {
                if (cur[0] < KLP_IE_ONE_BYTE && (r < 2 || cur[1] == 0))
                    return nullptr;
                cand = cur;
            }
        }
        if (cand) {
            u32 rem = r - static_cast<u32>(cand - cur);
            if (cand[0] < KLP_IE_ONE_BYTE) {
                // A candidate whose length byte would lie past the end gets 0xFFFF, which exceeds
                // the remainder, so it is discarded.
                u32 clen = (rem >= 2) ? cand[1] : 0xFFFF;
                if (clen > rem) {
                    mt_printf("##### discard ie(%02x), remain length(%02x) is less than ie_len(%02x)\r\n",
                              cand[0], rem, rem >= 2 ? cand[1] : 0);
                    return nullptr;
                }
            }
            return cand;
        }
        u32 step;
        if (cur[0] >= KLP_IE_ONE_BYTE) {
            step = 1;
        } else {
            // An empty element ends this walk, whereas search_ie steps over it and goes on.
            if (r < 2 || cur[1] == 0)
                return nullptr;
            step = static_cast<u32>(cur[1]) + 2;
        }
        if (step >= r)
            return nullptr;
        r -= step;
        off += step;
    }
}

// Writes the address and port elements and, in direct sending, the MAC element. Returns the bytes
// used, 10 or 18, so out->ie needs room for 18. Address and port are stored in the machine's own
// byte order.
int MakeAddInfo_M(PtAddrInfo *out, const char *destination, u16 port)
{
    char text[20] = {0};
    if (destination)
        snprintf(text, sizeof text, "%s", destination);
    u32 ip = ntohl(inet_addr(text));
    u8 *p = out->ie;
    p[0] = PT_AI_IPV4;
    p[1] = 4;
    memcpy(p + 2, &ip, 4);
    p[6] = PT_AI_PORT;
    p[7] = 2;
    memcpy(p + 8, &port, 2);
    if (!dhcp_mode() && direct_send_mode() == 1 && !remote_mode() && str_kesp_macaddr[0]) {
        p[10] = PT_AI_MAC;
        p[11] = 6;
        memcpy(p + 12, g_oKESPMacAddr, 6);
        // From here on GetKest_MacSearch answers for the call server's address, until
        // forget_direct_send clears the flag.
        g_bDirectSend = 1;
        g_pfnPtKestMacSearch = GetKest_MacSearch;
        return 18;
    }
    return 10;
}

int GetKest_MacSearch(const u32 *destination, u8 *mac)
{
    if (g_bDirectSend == 0 || !destination)
        return 0;
    char text[20] = {0};
    snprintf(text, sizeof text, "%s", str_kesp_ipaddr);
    // The destination is compared in host byte order, hence ntohl. On a return of 0 mac is left
    // untouched.
    if (*destination != ntohl(inet_addr(text)))
        return 0;
    memcpy(mac, g_oKESPMacAddr, 6);
    return 1;
}

// Takes up to 12 digits without separators, and a shorter text leaves the remaining bytes 0.
// "0A1b" gives 0A 1B 00 00 00 00.
void MacStrToHex(u8 *out, const char *text)
{
    memset(out, 0, 6);
    for (int i = 0; i < 12 && text[i]; i++) {
        char c = text[i];
        u8 v;
        if (c >= '0' && c <= '9')
            v = static_cast<u8>(c - '0');
        else if (c >= 'A' && c <= 'F')
            v = static_cast<u8>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            v = static_cast<u8>(c - 'a' + 10);
        else
            v = static_cast<u8>(c - 'a' + 10);   // unchecked, as the stored text has it
        // An even position sets the high half and overwrites the byte; the odd one after it adds
        // the low half. The digits must therefore be taken in ascending order.
        if ((i & 1) == 0)
            out[i / 2] = static_cast<u8>(v << 4);
        else
            out[i / 2] |= static_cast<u8>(v & 0x0F);
    }
}
