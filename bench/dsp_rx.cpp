// Receive path of the DSP library per voice frame: one 160-byte voice-data
// indication from the link buffers to the record hook, and the answer to a
// played frame from the link buffers to the acknowledgement hook.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "board/dsplink.h"
#include "dsp/vdl_priv.h"
#include "sim/dsp/simdsp.h"
#include "tests/tmpdir.h"

__attribute__((weak)) void check_link_status(u8) {}
__attribute__((weak)) u16 own_vlan_tag() { return 0xFFFF; }
__attribute__((weak)) u8 own_priority_tag() { return 0; }
__attribute__((weak)) u8 own_dscp() { return 0; }

namespace {

simdsp::Dsp g_sim;
std::string g_dir;

void open_lib()
{
    static bool done = false;
    if (done) return;
    done = true;
    g_dir = test_tmp::make_for_process("vmb-bench-dsp-");
    if (g_dir.empty()) std::abort();
    std::string sock = g_dir + "/dsp.sock";
    if (!g_sim.start(sock)) std::abort();
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    if (VDL_Init() != 0 || VDL_OpenDevice(0, nullptr) != 0) std::abort();
    SChnlInfo info{};
    info.uiConnId = 7;
    info.usChnlType = 2;
    VCORE_InitChannel(DMGR_GetDevice(0), 5, &info);
}

void make(u8 *addr, u8 *buf, u8 idx, u8 len, u8 type, u16 fc)
{
    std::memset(addr, 0, DSPLINK_ADDR_LEN);
    const u8 mac[6] = {0x00, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E};
    std::memcpy(addr + 14, mac, 6);
    addr[20] = 1;
    addr[22] = 5;
    std::memset(buf, 0, DSPLINK_BUF_LEN);
    buf[0] = idx;
    buf[1] = len;
    buf[2] = 2;
    buf[3] = type;
    buf[4] = (u8)fc;
    buf[5] = (u8)(fc >> 8);
    u16 n = (u16)((((len + 3) & ~3) - 6) / 2);
    buf[6] = (u8)n;
    buf[7] = (u8)(n >> 8);
    buf[18] = 160;
}

// Parses the same buffers and hands them to the library, once per iteration.
void receive(benchmark::State &st, u8 idx, u8 len, u8 type, u16 fc)
{
    open_lib();
    u8 addr[DSPLINK_ADDR_LEN], buf[DSPLINK_BUF_LEN];
    make(addr, buf, idx, len, type, fc);
    for (auto _ : st) {
        SGtlMsg m;
        TETH_ParseBuffers(addr, buf, 1, &m);
        VCORE_GTLReadCallback(0, &m);
        free(m.pucFifo);
    }
}

void BM_VoiceIndication(benchmark::State &st) { receive(st, 0, 180, 3, 0x9402); }
BENCHMARK(BM_VoiceIndication);

// An answer with a stale index: acknowledged to the hook, then dropped, as
// every answer of a frame that nobody waits for is.
void BM_PlayedFrameAnswer(benchmark::State &st) { receive(st, 200, 10, 2, 0x9403); }
BENCHMARK(BM_PlayedFrameAnswer);

} // namespace

BENCHMARK_MAIN();
