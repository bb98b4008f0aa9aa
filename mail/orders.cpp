// Order 0xAD: one voice-message mail, copied value by value into an entry
// of the e-mail queue; the elements both builds read.
#include "mail/mail.h"
#include "mail/worker.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>

#include "control/boardorders.h"
#include "control/kalipmsg.h"
#include "control/startup.h"
#include "mail/smtp_trace.h"
#include "mail/vmq.h"
#include "mail/orders_impl.h"
#include "vmb_profile.h"
#include "runtime/bytes.h"

namespace {
// Model names of the telephone system by its system type 1 to 5: the first
// column for the market of nation value 0xFF46, the second for the others.
const char *const SYSTEM_NAMES[5][2] = {
    {"Tovra iKS-50", "Tovra IPX-50"},
    {"Tovra iKS-100", "Tovra IPX-100"},
    {"Tovra iKS-300", "Tovra IPX-300"},
    {"Tovra iKS-600", "Tovra IPX-600"},
    {"Tovra iKS-1200", "Tovra IPX-1200"},
};
const char SYSTEM_NAME_1FFF[] = "Tovra IPX Series";
const char SYSTEM_NAME_DEFAULT[] = "Tovra";

// A view of an order's element list; it owns nothing, so the order's bytes must outlive it and the
// pointers it hands out.
struct Ies {
    const u8 *list;
    u16 length;
    // The value of IE id when it carries at least `need` bytes, else null.
    const u8 *value(u8 id, u16 need, u16 *got = nullptr) const
    {
        const u8 *ie = search_ie(list, id, length);
        if (!ie)
            return nullptr;
        // With need 0 an empty element still gives a non-null pointer and a length of 0. *got is
        // written only on success, so a caller's old length stays after a miss.
        const u16 n = kalip_ie_value_len(list, length, ie);
        if (n < need)
            return nullptr;
        if (got)
            *got = n;
        // The value starts after the element's two leading bytes.
        return ie + 2;
    }
};

// A text value up to its NUL or its length, at most 63 characters.
void text(char *out, const u8 *v, u16 n)
{
    // A missing value leaves the target untouched. Otherwise the target needs room for VM_Q_TEXT
    // bytes, and "ab", NUL, "cd" with n = 5 gives "ab".
    if (!v)
        return;
    const u8 *nul = static_cast<const u8 *>(std::memchr(v, 0, n));
    size_t k = nul ? size_t(nul - v) : n;
    if (k > VM_Q_TEXT - 1)
        k = VM_Q_TEXT - 1;
    std::memcpy(out, v, k);
    out[k] = 0;
}

// Bytes exactly as sent (NUL included), at most 63.
void bytes(char *out, const u8 *v, u16 n)
{
    if (!v)
        return;
    // Unlike text(), a NUL inside the value does not end the copy; only the length limits it.
    const size_t k = n > VM_Q_TEXT - 1 ? VM_Q_TEXT - 1 : n;
    std::memcpy(out, v, k);
    out[k] = 0;
}

void two_digits(char out[3], u8 v)
{
    // Keeps the last two digits: 5 gives "05", 130 gives "30".
    out[0] = char('0' + v / 10 % 10);
    out[1] = char('0' + v % 10);
    out[2] = 0;
}
} // namespace

int mail_parse_order(u8 slot, const u8 *order, vm_q_msg *out)
{
    const u16 len = be16(order + 1);
    // The length at bytes 1 and 2 counts from byte 3, so it covers that byte, the message number
    // and the element list: 20 leaves 17 bytes of list. Below 3 the subtraction further down would
    // wrap, so the order is refused with *out untouched.
    if (len < 3)
        return -1;
    vm_q_msg &e = *out;
    std::memset(static_cast<void *>(&e), 0, sizeof e);
    e.minfo.ch = slot;
    // After the zero fill these would name descriptor 0, which is a valid one; -1 marks them as
    // not open.
    e.hSocket = -1;
    e.mfile.usr.fd = -1;
    e.mfile.pre.fd = -1;
    e.minfo.msg_no = be16(order + 4);
    const Ies ies {order + 6, u16(len - 3)};
    u16 n = 0;
    const u8 *v;
    if ((v = ies.value(KLP_MSG_IE_CALLEE, 6))) {
        // The first two bytes go to pcallee and the next four to callee; for the caller below, the
        // first two are skipped.
        e.sta.pcallee = be16(v);
        e.sta.callee = be32(v + 2);
    }
    if ((v = ies.value(KLP_MSG_IE_CALLER, 6)))
        e.sta.caller = be32(v + 2);
    if ((v = ies.value(KLP_MSG_IE_CLI, 0, &n)))
        text(e.sta.cli, v, n);
    if ((v = ies.value(KLP_MAIL_IE_TO, 0, &n)))
        text(e.addr.to, v, n);
    // This date and the time below stand when their element is absent or too short; an element is
    // taken whole or not at all.
    e.date = {1, 6, 6, 4};
    if ((v = ies.value(KLP_MSG_IE_DATE, 4)))
        e.date = {v[0], v[1], v[2], v[3]};
    e.time = {1, 6, 6};
    if ((v = ies.value(KLP_MSG_IE_TIME, 3)))
        e.time = {v[0], v[1], v[2]};
    if ((v = ies.value(KLP_MAIL_IE_USER_ID, 0, &n)))
        bytes(e.addr.usr_id, v, n);
    if ((v = ies.value(KLP_MAIL_IE_PASSWORD, 0, &n)))
        bytes(e.addr.passwd, v, n);
    e.minfo.attach = 1;
    if ((v = ies.value(KLP_MAIL_IE_ATTACH, 1)))
        e.minfo.attach = v[0];
    // A delete flag counts only when the attach value is not 0, so attach must be read first:
    // attach 0 with delete 1 gives del 0.
    if ((v = ies.value(KLP_MAIL_IE_DELETE, 1)))
        e.minfo.del = e.minfo.attach ? v[0] : 0;
    std::strcpy(e.gmt.sign, "+");
    std::strcpy(e.gmt.hh, "00");
    std::strcpy(e.gmt.mm, "00");
    if ((v = ies.value(KLP_MAIL_IE_GMT, 3))) {
        // Only a first byte of 0 means minus: 0, 5, 30 gives "-", "05", "30".
        std::strcpy(e.gmt.sign, v[0] == 0 ? "-" : "+");
        two_digits(e.gmt.hh, v[1]);
        two_digits(e.gmt.mm, v[2]);
    }
    e.minfo.inbound = 1;
    if ((v = ies.value(KLP_MAIL_IE_INBOUND, 1)))
        e.minfo.inbound = v[0];
    u32 server = 0;
    if ((v = ies.value(KLP_MAIL_IE_SERVER, 4)))
        server = be32(v);
    u16 port = 25;
    if ((v = ies.value(KLP_MAIL_IE_PORT, 2)))
        port = be16(v);
    // Has to come before the server address is filled in, because it may still change the port,
    // held here in host byte order.
    mail_order_extras(ies.list, ies.length, &e, &port);

    // Nation 0x1FFF wins over the system element. Elsewhere type 3 picks the third row, "Tovra
    // iKS-300" for nation 0xFF46 and "Tovra IPX-300" for others; type 0 or 6 keeps the plain
    // default.
    const char *system = SYSTEM_NAME_DEFAULT;
    if (nation() == 0x1FFF) {
        system = SYSTEM_NAME_1FFF;
    } else if ((v = ies.value(KLP_MAIL_IE_SYSTEM, 1)) && v[0] >= 1 && v[0] <= 5) {
        system = SYSTEM_NAMES[v[0] - 1][nation() == 0xFF46 ? 0 : 1];
    }
    std::snprintf(e.addr.system, sizeof e.addr.system, "%s", system);

    e.server.sin_family = AF_INET;
    e.server.sin_port = htons(port);
    e.server.sin_addr.s_addr = htonl(server);
    return 0;
}

bool mail_server_reachable(u8 slot, const vm_q_msg &e)
{
    // A server off the own subnet is reachable only through a router.
    const u32 own = ntohl(own_ip()), mask = ntohl(own_netmask()), server = ntohl(e.server.sin_addr.s_addr);
    // Compares settings only, nothing is sent: two addresses share a subnet when their bits under
    // the mask are equal.
    if ((server & mask) != (own & mask) && router_ip() == 0) {
        SMTP_T1("%06ld smtp-h%d> NO-WAY for CSMTP : no router[0x%lx]->[0x%lx] \r\n", smtp_ticks(), slot,
                static_cast<unsigned long>(own), static_cast<unsigned long>(server));
        return false;
    }
    return true;
}

const u8 *mail_ie_value(const u8 *list, u16 length, u8 id, u16 need, u16 *got)
{
    return Ies {list, length}.value(id, need, got);
}

void mail_ie_text(char *out, const u8 *value, u16 n)
{
    text(out, value, n);
}

// Parses, checks the route, then queues. A failure at one of these steps drops the order, and the
// caller gets no result.
void rumo_ums_send_msg(u8 slot, u8 *order)
{
    vm_q_msg e;
    if (mail_parse_order(slot, order, &e) < 0)
        return;
    if (!mail_server_reachable(slot, e))
        return;
    if (voice_message_queue(e) < 0) {
        if (trace_switch(TR_MAIL))
            mt_printf(VMB_PROFILE_MAIL_QUEUE_TRACE_LEAD "%06ld smtp-h%02d> voice message queueing failed!! : queue full \r\n",
                      smtp_ticks(), slot);
        return;
    }
    if (trace_switch(TR_MAIL)) {
        mt_printf(VMB_PROFILE_MAIL_QUEUE_TRACE_LEAD "%06ld smtp-h%02d> show queued voice message information.\r\n",
                  smtp_ticks(), slot);
        // The tail is the slot after the newest entry, so the mail just queued lies one before it;
        // tail 0 wraps to VM_Q_SIZE - 1.
        const u32 t = vm_q.tail.load();
        vm_q_print_in_detail(t == 0 ? VM_Q_SIZE - 1 : t - 1);
    }
}
