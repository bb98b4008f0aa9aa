// The voice channels' DSP glue on its hot and its slow path: the response
// hook per DSP message while 8 channels' frame answers pass (no query
// waits), and one direct query's round trip against the in-process DSP.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "board/relay.h"
#include "channel/channel.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/diag.h"
#include "channel/dsp/relay.h"
#include "channel/dsp/tracker.h"
#include "channel/voicepath.h"
#include "control/startup.h"
#include "channel/dsp/hooks.h"
#include "channel/dsp/query.h"
#include "dsp/vdl.h"
#include "sim/dsp/simdsp.h"
#include "tests/tmpdir.h"

namespace {

simdsp::Dsp g_sim;

void open_lib()
{
    static bool done = false;
    if (done) return;
    done = true;
    const std::string dir = test_tmp::make_for_process("vmb-bench-glue-");
    if (dir.empty()) std::abort();
    const std::string sock = dir + "/dsp.sock";
    if (!g_sim.start(sock)) std::abort();
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    if (VDL_Init() != 0 || VDL_OpenDevice(0, nullptr) != 0) std::abort();
    if (!vdl_createWaitTree()) std::abort();
    for (int i = 0; i < 400 && !g_sim.connected(); i++) usleep(5000);
    // The device's addresses and the relay, as start-up makes them.
    setenv("VMB_BOARD_ROOT", dir.c_str(), 1);
    const u8 ip[4] = {10, 10, 10, 246};
    u32 ownIp;
    std::memcpy(&ownIp, ip, 4);
    set_own_ip(ownIp);
    for (u8 ch = 0; ch < 8; ch++) init_channel(ch);
    GlobalInit();
    VDL_SetEthMac(0, 1, own_mac(), aucDesMacAddr1_g, nullptr);
    VDL_SetDeviceIPAddr(0, &dsp_ip_addr_info(), nullptr);
    set_relay_fd(board_relay_open());
    csp_initRelay(8);
}

const std::vector<u8> kTx = {26, 2, 1, 2, 2, 4, 10, 10, 10, 50, 23, 2, 0x9C, 0x40, 27, 1, 0, 44, 1, 1,
                             82, 4, 0x11, 0x22, 0x33, 0x44};

double seconds_of(void (*f)())
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void tx_connect()
{
    std::vector<u8> o = kTx;
    connect_voice(3, o.data(), (u16)o.size());
}

// A connect order on an idle channel, from the order to the enable.
void BM_ConnectOrder(benchmark::State &st)
{
    open_lib();
    for (auto _ : st) {
        st.SetIterationTime(seconds_of(tx_connect));
        u8 d[4] = {26, 2, 1, 3};
        disconnect_voice(3, d, sizeof d);
    }
    st.SetLabel("main thread, order in to enable out");
}
BENCHMARK(BM_ConnectOrder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A connect on a connected channel, less its 200 ms pause.
void BM_Reconnect(benchmark::State &st)
{
    open_lib();
    tx_connect();
    for (auto _ : st) st.SetIterationTime(seconds_of(tx_connect) - 0.2);
    st.SetLabel("main thread, without the 200 ms pause");
}
BENCHMARK(BM_Reconnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The answer to a played frame (0x9402, type 2) on channel c.
void BM_ResponseHookFrameAnswers(benchmark::State &st)
{
    open_lib();
    u8 fifo[8][12];
    SGtlMsg msgs[8];
    for (int c = 0; c < 8; c++) {
        const u8 cmd[12] = {10, (u8)(c + 1), 2, 2, 0x02, 0x94, 0, 0, 0, 0, 0, 0};
        std::copy(cmd, cmd + 12, fifo[c]);
        msgs[c] = SGtlMsg{3, 12, (u16)c, 0, 12, fifo[c]};
    }
    int c = 0;
    for (auto _ : st) {
        vp_gtlReadCB(0, &msgs[c]);
        c = (c + 1) & 7;
    }
    st.SetLabel("ns per DSP message");
}
BENCHMARK(BM_ResponseHookFrameAnswers);

void BM_QueryRoundTrip(benchmark::State &st)
{
    open_lib();
    for (auto _ : st) benchmark::DoNotOptimize(vdl_readRegMDII(1, 2));
    st.SetLabel("PHY register read through the DSP");
}
BENCHMARK(BM_QueryRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

BENCHMARK_MAIN();
