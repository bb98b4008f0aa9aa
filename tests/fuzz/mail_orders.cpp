// The mail orders 0xAD and 0xAE with random element lists: nothing is read
// past the order, and every text of the entry and of the sender stays
// terminated within its field.
#include "control/ptstack/kalipcodes.h"
#include "mail/mail.h"
#include "mail/vmq.h"
#include "mail/worker.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {
void terminated(const char *field, size_t size)
{
    if (!std::memchr(field, 0, size))
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // As the dispatcher hands it over: the code byte, a length field that
    // never runs past what came, then exactly that many bytes.
    const size_t body = size - 1;
    const u16 len = u16(body > 0xFFFF ? 0xFFFF : body) & u16(data[0] | 0xFF00);
    std::vector<u8> order(3 + len);
    order[0] = KLP_ORD_UMS_SEND_MSG;
    order[1] = u8(len >> 8);
    order[2] = u8(len);
    std::memcpy(order.data() + 3, data + 1, len);
    vm_q_msg e;
    if (mail_parse_order(0, order.data(), &e) == 0) {
        terminated(e.sta.cli, sizeof e.sta.cli);
        terminated(e.addr.to, sizeof e.addr.to);
        terminated(e.addr.usr_id, sizeof e.addr.usr_id);
        terminated(e.addr.passwd, sizeof e.addr.passwd);
        terminated(e.addr.system, sizeof e.addr.system);
        terminated(e.snd.addr, sizeof e.snd.addr);
        terminated(e.snd.domain, sizeof e.snd.domain);
        terminated(e.gmt.hh, sizeof e.gmt.hh);
        terminated(e.gmt.mm, sizeof e.gmt.mm);
        terminated(e.gmt.sign, sizeof e.gmt.sign);
    }
    order[0] = KLP_ORD_UMS_CHANGE_SENDER_ADDR;
    rumo_ums_change_sender_addr(0, order.data());
    terminated(g_sndemail, sizeof g_sndemail);
    terminated(g_domain_name, sizeof g_domain_name);
    return 0;
}
