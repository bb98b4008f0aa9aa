// The automatic call server: the registration's call-server side and the
// keep-alive, from the received events alone.
#include "sim/kest/auto.h"

#include <chrono>

#include "control/ptstack/kalipcodes.h"

namespace kest {

namespace {

// Steps advance in this order, each on one message from the board. A registration message is taken
// in any step and goes back to SetSent, so a board that restarts is taken through the whole
// exchange again.
enum class Step { Waiting, SetSent, EndSent, Registered };

std::string from_text(const Packet &p) { return ipv4_text(p.src_ip) + ":" + std::to_string(p.src_port); }

// Most significant byte first, the order in which the call ids and the IP address go into the
// elements.
std::vector<std::uint8_t> be32(std::uint32_t v)
{
    return {(std::uint8_t)(v >> 24), (std::uint8_t)(v >> 16), (std::uint8_t)(v >> 8), (std::uint8_t)v};
}

} // namespace

std::uint32_t auto_call_id(int slot) { return 0x10203040u + (std::uint32_t)slot; }

void run_auto(Link &link, const std::atomic<bool> &stop, const std::function<void(const std::string &)> &log,
              int pollMs)
{
    const std::int64_t kPollUs = (std::int64_t)pollMs * 1000;
    Step step = Step::Waiting;
    std::size_t from = 0;
    std::int64_t nextPoll = 0;
    log("auto: waiting for the board's registration");
    while (!stop) {
        // Bounds the wait for a packet, so that stop is looked at again even when the board sends
        // nothing.
        int wait = 200;
        if (step == Step::Registered) {
            // Whole milliseconds, rounded towards zero: 350 ms to go leaves the wait at 200, 45.9
            // ms gives 45, and under 1 ms or overdue gives 0.
            const std::int64_t left = (nextPoll - link.now_us()) / 1000;
            if (left < wait) wait = left > 0 ? (int)left : 0;
        }
        Packet p;
        // A repeat must not count as a new message: a resent registration would send the call-id
        // set again and put the step back. The size check comes before the header bytes are read.
        if (link.next(&from, &p, wait) && p.type == 0x22 && p.valid() && !p.dup && p.payload.size() >= KLP_HDR_LEN) {
            const std::uint8_t code = p.payload[KLP_CODE];
            const std::size_t len = (std::size_t)(p.payload[KLP_LEN] << 8 | p.payload[KLP_LEN + 1]);
            const std::uint8_t *data = p.payload.data() + KLP_IE;
            // Both the announced length and the bytes really received must allow for data before
            // data[0] is read.
            const bool hasData = len > 0 && p.payload.size() > KLP_IE;
            if (code == KLP_MSG_REGISTRATION) {
                // Offered anew: the call-id set of eight slots, the call
                // server itself named in its element.
                log("auto: registration from " + from_text(p));
                // 40 is eight entries of five bytes: the slot number and its four-byte call id.
                std::vector<std::uint8_t> el = {KLP_IE_SLOT_LIST, 40};
                for (int n = 0; n < 8; n++) {
                    el.push_back((std::uint8_t)n);
                    for (std::uint8_t b : be32(auto_call_id(n))) el.push_back(b);
                }
                el.push_back(KLP_IE_KESP_IP_ADDR);
                el.push_back(4);
                for (std::uint8_t b : be32(link.ip())) el.push_back(b);
                link.send_order(message(0, 0, KLP_MSG_CALLID_SET, el));
                log("auto: call-id set sent (8 slots, call server " + ipv4_text(link.ip()) + ")");
                step = Step::SetSent;
            } else if (code == KLP_EVT_STATUS && step == Step::SetSent) {
                log("auto: status answer received");
                link.send_order(message(auto_call_id(0), 0, KLP_ORD_END_OF_REGISTRATION, {0, 0}));
                log("auto: end of registration sent (0x21, data 0 0)");
                step = Step::EndSent;
            } else if (code == KLP_EVT_MEMORY_STATE && step == Step::EndSent) {
                log("auto: board registered");
                step = Step::Registered;
                nextPoll = link.now_us() + kPollUs;
            } else if (code == KLP_MSG_POLLING) {
                if (hasData && data[0] == KLP_POLL_ANSWER) {
                    // The board's own event poll: answered with AA.
                    const std::uint32_t id = (std::uint32_t)p.payload[0] << 24 | (std::uint32_t)p.payload[1] << 16 |
                                             (std::uint32_t)p.payload[2] << 8 | p.payload[3];
                    // Goes back under the call id and slot the poll came with.
                    link.send_order(message(id, p.payload[KLP_SLOT], KLP_MSG_POLLING, {KLP_POLL_ANSWER}));
                    log("auto: the board's poll answered");
                } else {
                    log("auto: poll answered by the board");
                }
            }
        }
        if (step == Step::Registered && link.now_us() >= nextPoll) {
            link.send_order(message(auto_call_id(0), 0, KLP_MSG_POLLING, {}));
            log("auto: poll sent");
            // Counted from the due time, not from the sending, so delays don't add up: a poll due
            // at 20.00 s and sent at 20.03 s is followed by one due at 40.00 s.
            nextPoll += kPollUs;
        }
    }
}

} // namespace kest
