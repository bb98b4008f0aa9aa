// Sub-control messages (NAT discovery and parameter protocol) as the receive
// path hands them over. Input: one option byte, then the payload.
// Options: bit 0 a reply (else a request), bit 1 NAT client enabled, bit 2
// a discovery run going on, bit 3 procedure 1, bit 4 a second discovery
// server known, bit 5 a parameter session with the sender, bit 6 the
// multicast flag, bit 7 notify mode.
#include "control/ptstack/natstate.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/paramstate.h"
#include "control/ptstack/natcli.h"
#include "control/ptstack/paramproto.h"
#include "control/ptstack/ptnat.h"
#include "control/ptstack/ptstack.h"
#include "tests/fuzz/stack_setup.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

i32 g_appRx = -1;

void setup() { g_appRx = fuzz_stack_setup(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (setup(), true);
    (void)ready;
    if (size < 1)
        return 0;
    static PtRxBuf b;
    u8 opt = data[0];
    size_t n = size - 1;
    if (n > PT_MAX_DGRAM - PT_HDR_LEN)
        n = PT_MAX_DGRAM - PT_HDR_LEN;
    std::memset(&b, 0, sizeof b);
    b.dgram[PT_HDR_VERSION] = PT_VERSION;
    b.dgram[PT_HDR_MSG_TYPE] = (opt & 1) ? 0x54 : 0x53;
    b.dgram[PT_HDR_FLAGS] = PT_FLAG_SUBCTL | PT_FLAG_RELIABLE | ((opt & 0x40) ? PT_FLAG_MULTICAST : 0);
    u16 plen = (u16)n;
    std::memcpy(b.dgram + PT_HDR_PAYLOAD_LEN, &plen, 2); // host order, as after conversion
    std::memcpy(b.dgram + PT_HDR_LEN, data + 1, n);
    b.length = (i32)(PT_HDR_LEN + n);
    b.socket = pt_links().rx_socket;
    b.source.sin_family = AF_INET;
    b.source.sin_addr.s_addr = htonl(0x7F000002);
    b.source.sin_port = htons(9);
    b.sourceLen = sizeof b.source;

    stun_client().enabled = (opt & 2) ? 1 : 0;
    ptPktCmnInitSTUNVars();
    if (opt & 4) {
        for (u32 i = 0; i < STUN_STEPS; i++)
            stun_client().state[i] = STUN_ST_NOT_RUN;
        stun_client().proc = (opt & 8) ? 1 : 0;
        stun_client().step = (opt & 8) && (opt & 0x80) ? 4 : 0;
        stun_client().state[stun_client().step] = STUN_ST_RUNNING;
        stun_client().state[STUN_OVERALL] = STUN_ST_RUNNING;
    }
    if (opt & 0x10)
        ptPktCmnSet2ndSTUNServerInfo(0x7F000009, 5588);
    ptPktCmnInitParamVars();
    if (opt & 0x20) {
        param_state().session_id = 0x0102;
        ptPktCmnSetParamDstHdrValue(0x0133, nullptr, 0x7F000002);
    }
    param_state().ta_notify = (opt & 0x80) ? 1 : 0;

    ptPktRxProcessSubCtlMsg(&b, opt & 1);
    ptTmrAppTimerProcess();

    // Nothing stays behind for the next input.
    ptTmrKillAllDrct();
    stun_client().timer = PT_TMR_INVALID_ID;
    ptPktTxTermRBuf();
    ptPktTxInitRBuf();
    PtMsgQMsg m;
    while (ptMsgQReceive(g_appRx, m.b, sizeof m.b) > 0) {
    }
    return 0;
}
