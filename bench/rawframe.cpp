// Cost of building one self-built UDP frame (headers, IP and UDP checksums,
// payload copy) as the protocol stack's send path does for every packet.
#include "runtime/rawframe.h"

#include <benchmark/benchmark.h>

#include <vector>

static void BM_BuildUdpFrame(benchmark::State &state)
{
    const u32 length = u32(state.range(0));
    std::vector<u8> data(length, 0x5A);
    std::vector<u8> frame(XSEND_ETH_HLEN + XSEND_IP_HLEN + XSEND_UDP_HLEN + XSEND_IP_MTU);
    const u8 dst[6] = {0x02, 0, 0, 0, 0, 1}, src[6] = {0x02, 0, 0, 0, 0, 2};
    u16 id = 1;
    for (auto _ : state) {
        i32 n = xxx_buildUDPFrame(frame.data(), u32(frame.size()), dst, src, 0x0A0A0AF6, 0x0A0A0A01, 5588,
                                  5588, 0xB8, 128, id++, data.data(), length, state.range(1) != 0);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * length);
}
// Call-server packet sizes up to a full frame, with and without checksum.
BENCHMARK(BM_BuildUdpFrame)->ArgsProduct({{32, 172, 512, 1472}, {1, 0}});

static void BM_Checksum(benchmark::State &state)
{
    std::vector<u8> data(size_t(state.range(0)) + 1, 0xA5);
    for (auto _ : state)
        benchmark::DoNotOptimize(xxx_checksum(0, data.data() + 1, u32(state.range(0))));
    state.SetBytesProcessed(i64(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Checksum)->Arg(172)->Arg(1472);

BENCHMARK_MAIN();
