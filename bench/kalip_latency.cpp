// Latency of the call-server link: from an order's arrival at the board to
// its acknowledgement, and to the event that answers it, as the call server
// sees them. The stack runs in this process on loopback; a main-loop thread
// polls the application queue every 10 ms as the board's main loop does and
// answers each order with an event. Median and 99th percentile over 1,000
// orders; reported, not judged.
#include "bench/harness.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "sim/kest/kest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void report(const char *what, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("   %-22s no samples\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    double med = v[v.size() / 2];
    double p99 = v[std::min(v.size() - 1, (size_t)(v.size() * 0.99))];
    std::printf("   %-22s median %8.3f ms   99th %8.3f ms   (%zu orders)\n", what, med, p99, v.size());
}

} // namespace

int main(int argc, char **argv)
{
    bench_isolate(argv);
    int orders = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (orders < 1)
        orders = 1000;
    set_own_ip(htonl(0x7F000001));
    if (ptKTSProtInitialize(0) != 0) {
        std::printf("   the stack did not start\n");
        return 1;
    }
    i32 appRx = ptMsgQOpen(APP_MAIN, PT_MSGQ_RCV_NB, 0);
    i32 appTx = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
    kest::Link link("127.0.0.2", 5588, "127.0.0.1");
    if (!link.ok()) {
        std::printf("   no call-server socket\n");
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread mainLoop([&] {
        PtMsgQMsg m;
        u8 ai[10];
        ptPktCmnMakeAddrInfo(ai, 0x7F000002, 5588);
        while (!stop) {
            if (ptMsgQReceive(appRx, m.b, sizeof m.b) > 0) {
                const u8 *p;
                u16 l;
                if (ptMsgQGetParamType3(m.b, nullptr, nullptr, nullptr, &p, &l) == 0 && l >= 9) {
                    std::vector<u8> ev = kest::message((u32)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3], 0, 0x40, {});
                    ptMsgQSendType3Msg(appTx, APP_MAIN, MPPPEvt, 1, ai, 10, ev.data(), (u32)ev.size());
                }
                continue;
            }
            sleep_ms(10);
        }
    });
    std::vector<double> toAck, toEvent;
    for (int i = 0; i < orders; i++) {
        size_t from = link.received().size();
        std::int64_t t0 = link.now_us();
        u16 seq = link.send_order(kest::message((u32)i, 0, 0x10, {}));
        kest::Packet ack, ev;
        if (link.wait_for([seq](const kest::Packet &p) { return p.type == 0x12 && (p.flags & 1) && p.ref == seq; },
                          2000, &ack, from))
            toAck.push_back((ack.t_us - t0) / 1000.0);
        u32 id = (u32)i;
        if (link.wait_for(
                [id](const kest::Packet &p) {
                    return p.type == 0x22 && p.payload.size() >= 4 &&
                           ((u32)p.payload[0] << 24 | p.payload[1] << 16 | p.payload[2] << 8 | p.payload[3]) == id;
                },
                2000, &ev, from))
            toEvent.push_back((ev.t_us - t0) / 1000.0);
        link.wait_idle(2000);
    }
    stop = true;
    mainLoop.join();
    std::printf("== call-server link latency (in process, loopback, 10 ms main-loop poll)\n");
    report("order to ACK", toAck);
    report("order to event", toEvent);
    ptKTSProtTerminate();
    return 0;
}
