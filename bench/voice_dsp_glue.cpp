// The voice channels' DSP glue on its hot and its slow path: the response
// hook per DSP message while 8 channels' frame answers pass (no query
// waits), and one direct query's round trip against the in-process DSP.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "channel/dsp/diag.h"
#include "channel/dsp/hooks.h"
#include "channel/dsp/query.h"
#include "dsp/vdl.h"
#include "sim/dsp/simdsp.h"

namespace {

simdsp::Dsp g_sim;

void open_lib()
{
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/vmb-bench-glue-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    const std::string sock = std::string(tmpl) + "/dsp.sock";
    if (!g_sim.start(sock)) std::abort();
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    if (VDL_Init() != 0 || VDL_OpenDevice(0, nullptr) != 0) std::abort();
    if (!vdl_createWaitTree()) std::abort();
    for (int i = 0; i < 400 && !g_sim.connected(); i++) usleep(5000);
}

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
