// The call server's repeat check: a window of each sender's sequence numbers.
#include "sim/kest/kest.h"

#include <algorithm>

namespace kest {

bool RepeatWindow::repeat(std::uint32_t ip, std::uint16_t port, std::uint16_t seq, std::uint16_t csum,
                          std::int64_t t_us)
{
    // Arrival stamps come from the kernel and may step back a little: each
    // entry is judged by its own age.
    seen_.erase(std::remove_if(seen_.begin(), seen_.end(), [&](const Seen &s) { return t_us - s.t_us >= kHoldUs; }),
                seen_.end());
    for (Seen &s : seen_) {
        if (s.ip != ip || s.port != port || s.seq != seq) continue;
        const bool same = s.csum == csum;
        s.csum = csum;
        s.t_us = std::max(s.t_us, t_us);
        return same;
    }
    seen_.push_back({ip, port, seq, csum, t_us});
    return false;
}

} // namespace kest
