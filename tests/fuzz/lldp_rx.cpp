// Received frames as the LLDP agent's receive path takes them: the frame
// checks, the TLV parser, the neighbour cache and the network policy must
// stay inside the frame and the cache's bounds whatever the frame holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "board/paths.h"
#include "lldp/lldp.h"
#include "lldp/port.h"
#include "lldp/rx.h"
#include "lldp/tlv.h"
#include "tests/tmpdir.h"

namespace {

std::string g_root;

lldp_port *port()
{
    static lldp_port *p = [] {
        // An applied policy tags eth0 through the bench driver, whose state
        // lives under the board root.
        g_root = test_tmp::make_for_process("vmb-fuzz-lldp-");
        if (g_root.empty()) abort();
        board_set_root(g_root);
        initializeTLVFunctionValidators();
        lldp_port *q = lldp_port_alloc("eth0", 1, -1, 1500);
        q->portEnabled = 1;
        q->adminStatus = LLDP_ENABLED_RX_TX;
        q->rx.state = RX_WAIT_FOR_FRAME;
        return q;
    }();
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    lldp_port *p = port();
    // The first byte switches LLDP-MED, the rest is the frame.
    if (size < 1) return 0;
    set_lldp_med_enabled(data[0] & 1);
    const size_t n = size - 1 < p->rx.framesize ? size - 1 : p->rx.framesize;
    std::memcpy(p->rx.frame, data + 1, n);
    p->rx.recvsize = static_cast<i32>(n);
    lldp_port_frame(p);
    for (int i = 0; i < 3; i++) rxStatemachineRun(p);
    if (p->msap_count > LLDP_MSAP_CACHE_MAX) __builtin_trap();
    // Now and then the neighbours age.
    if (data[0] & 2) {
        p->tick = 1;
        rxStatemachineRun(p);
        p->tick = 0;
    }
    return 0;
}
