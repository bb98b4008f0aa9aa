// Receive path of the packet stack: header, checksum and authenticator (not
// enforced in the fuzz build), ownership test, ACK/NAK, duplicate check,
// dispatch and the bundle walk. Input: one option byte (bit 0: the datagram
// came on the multicast socket), then the datagram.
#include "control/ptstack/ptstack.h"
#include "control/ptstack/ptlinks.h"
#include "tests/fuzz/stack_setup.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

i32 g_appRx = -1;

void setup()
{
    g_appRx = fuzz_stack_setup();
    ptPktRxInitDChk();
    ptPktRxInitRcvBuffer();
    pt_links().rx_queues[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (setup(), true);
    (void)ready;
    if (size < 1)
        return 0;
    PtRxBuf *b = ptPktRxGetFreeBufPtr();
    if (!b)
        return 0;
    size_t n = size - 1;
    if (n > sizeof b->dgram)
        n = sizeof b->dgram;
    std::memset(b->dgram, 0, sizeof b->dgram);
    std::memcpy(b->dgram, data + 1, n);
    b->length = (i32)n;
    b->socket = (data[0] & 1) ? pt_links().rx_mc_socket : pt_links().rx_socket;
    b->source.sin_family = AF_INET;
    b->source.sin_addr.s_addr = htonl(0x7F000002);
    b->source.sin_port = htons(9);
    b->sourceLen = sizeof b->source;
    if (n >= PT_HDR_LEN)
        ptPktRxProcessPkt(b);
    ptPktRxReleaseBufPtr(b);
    ptTmrAppTimerProcess();
    PtMsgQMsg m;
    while (ptMsgQReceive(g_appRx, m.b, sizeof m.b) > 0) {
        const u8 *p2;
        u16 l2;
        ptMsgQGetParamType3(m.b, nullptr, nullptr, nullptr, &p2, &l2);
    }
    return 0;
}
