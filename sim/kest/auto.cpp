// The automatic call server: the registration's call-server side and the
// keep-alive, from the received events alone.
#include "sim/kest/auto.h"

#include <chrono>

namespace kest {

namespace {

enum class Step { Waiting, SetSent, EndSent, Registered };

std::string from_text(const Packet &p) { return ipv4_text(p.src_ip) + ":" + std::to_string(p.src_port); }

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
        int wait = 200;
        if (step == Step::Registered) {
            const std::int64_t left = (nextPoll - link.now_us()) / 1000;
            if (left < wait) wait = left > 0 ? (int)left : 0;
        }
        Packet p;
        if (link.next(&from, &p, wait) && p.type == 0x22 && p.valid() && !p.dup && p.payload.size() >= 9) {
            const std::uint8_t code = p.payload[6];
            const std::size_t len = (std::size_t)(p.payload[7] << 8 | p.payload[8]);
            const std::uint8_t *data = p.payload.data() + 9;
            const bool hasData = len > 0 && p.payload.size() > 9;
            if (code == 0x1F) {
                // Offered anew: the call-id set of eight slots, the call
                // server itself named in element 36.
                log("auto: registration from " + from_text(p));
                std::vector<std::uint8_t> el = {3, 40};
                for (int n = 0; n < 8; n++) {
                    el.push_back((std::uint8_t)n);
                    for (std::uint8_t b : be32(auto_call_id(n))) el.push_back(b);
                }
                el.push_back(36);
                el.push_back(4);
                for (std::uint8_t b : be32(link.ip())) el.push_back(b);
                link.send_order(message(0, 0, 0x1F, el));
                log("auto: call-id set sent (8 slots, call server " + ipv4_text(link.ip()) + ")");
                step = Step::SetSent;
            } else if (code == 0x00 && step == Step::SetSent) {
                log("auto: status answer received");
                link.send_order(message(auto_call_id(0), 0, 0x21, {0, 0}));
                log("auto: end of registration sent (0x21, data 0 0)");
                step = Step::EndSent;
            } else if (code == 0x28 && step == Step::EndSent) {
                log("auto: board registered");
                step = Step::Registered;
                nextPoll = link.now_us() + kPollUs;
            } else if (code == 0x1D) {
                if (hasData && data[0] == 0xAA) {
                    // The board's own event poll: answered with AA.
                    const std::uint32_t id = (std::uint32_t)p.payload[0] << 24 | (std::uint32_t)p.payload[1] << 16 |
                                             (std::uint32_t)p.payload[2] << 8 | p.payload[3];
                    link.send_order(message(id, p.payload[4], 0x1D, {0xAA}));
                    log("auto: the board's poll answered");
                } else {
                    log("auto: poll answered by the board");
                }
            }
        }
        if (step == Step::Registered && link.now_us() >= nextPoll) {
            link.send_order(message(auto_call_id(0), 0, 0x1D, {}));
            log("auto: poll sent");
            nextPoll += kPollUs;
        }
    }
}

} // namespace kest
