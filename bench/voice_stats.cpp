// The statistics cycle on the main thread while 5 voice requests cover 8
// connected channels and all report at once (the DSP queries included), and
// the channel-state order that releases 8 playing channels, against the
// in-process DSP.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "board/paths.h"
#include "board/relay.h"
#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/query.h"
#include "channel/dsp/relay.h"
#include "channel/dsp/tracker.h"
#include "channel/playback.h"
#include "channel/stats.h"
#include "channel/voicepath.h"
#include "control/kalipmsg.h"
#include "control/mainloop.h"
#include "control/mainstate.h"
#include "control/ptstack/msgq.h"
#include "control/ptstack/ptstack.h"
#include "control/startup.h"
#include "dsp/vdl.h"
#include "sim/dsp/simdsp.h"
#include "tests/tmpdir.h"

namespace {

simdsp::Dsp g_sim;
std::string g_root;
// Receiving end of the PROT_TX queue. It stays -1 until open_lib opens it; after that only drain
// reads from it.
i32 g_events = -1;

// Both benchmarks call this first, and the static flag lets only the first call do the setup. The
// channels, queues and simulator it creates are then shared by both. A setup step whose result is
// checked here aborts the process on failure, so no timing is reported from a half-built setup.
void open_lib()
{
    static bool done = false;
    if (done) return;
    done = true;
    g_root = test_tmp::make_for_process("vmb-bench-stats-");
    if (g_root.empty()) std::abort();
    for (const char *d : {"/var", "/var/bench", "/dev", "/mnt", "/mnt/nand1", "/mnt/nand1/msg", "/mnt/nand2"})
        mkdir((g_root + d).c_str(), 0755);
    setenv("VMB_BOARD_ROOT", g_root.c_str(), 1);
    board_set_root(g_root);
    const std::string sock = g_root + "/dsp.sock";
    if (!g_sim.start(sock)) std::abort();
    // The simulator is already started on this socket, and the path is exported before VDL_Init
    // runs.
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    if (VDL_Init() != 0 || VDL_OpenDevice(0, nullptr) != 0) std::abort();
    if (!vdl_createWaitTree()) std::abort();
    // Sleeps at most 400 × 5 ms = 2 s in total and ends as soon as the DSP is connected.
    for (int i = 0; i < 400 && !g_sim.connected(); i++) usleep(5000);
    const u8 ip[4] = {10, 10, 10, 246};
    u32 ownIp;
    // Copying the bytes keeps 10, 10, 10, 246 in memory order, whatever the byte order of the
    // host.
    std::memcpy(&ownIp, ip, 4);
    set_own_ip(ownIp);
    for (u8 ch = 0; ch < 8; ch++) init_channel(ch);
    GlobalInit();
    VDL_SetEthMac(0, 1, own_mac(), aucDesMacAddr1_g, nullptr);
    VDL_SetDeviceIPAddr(0, &dsp_ip_addr_info(), nullptr);
    set_relay_fd(board_relay_open());
    csp_initRelay(8);
    if (ptMsgQInitialize() != 0) std::abort();
    // The same queue is opened twice: here as a non-blocking receiver for drain, and next as the
    // sending end kept in main_state.
    g_events = ptMsgQOpen(PROT_TX, PT_MSGQ_RCV_NB, 1);
    main_state().queue_id[PROT_TX] = ptMsgQOpen(PROT_TX, PT_MSGQ_SND, 0);
    snprintf(str_kesp_ipaddr, sizeof str_kesp_ipaddr, "10.10.10.2");
    for (u8 ch = 0; ch < 8; ch++) {
        // The bytes are laid out as number, length, value: 26, 2, then two bytes; 2, 4, then four
        // bytes, and so on, 26 bytes in all. Two values differ by channel: for channel 3 the pair
        // after 23 ends in 0x46 and the last byte is 0x43.
        std::vector<u8> o = {26, 2, 1, 2, 2, 4, 10, 10, 10, 50, 23, 2, 0x9C, (u8)(0x40 + 2 * ch), 27, 1, 0,
                             44, 1, 1, 82, 4, 0x11, 0x22, 0x33, (u8)(0x40 + ch)};
        connect_voice(ch, o.data(), (u16)o.size());
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // play can open it.
    std::ofstream(g_root + "/mnt/nand1/msg/1_40.sys", std::ios::binary) << std::string(800000, '\x55');
}

// Empties the queue and ends when a receive returns nothing, which works because the receiver does
// not block. It runs outside the timed spans, so messages from one iteration do not pile up into
// the next.
void drain()
{
    u8 buf[1024];
    while (ptMsgQReceive(g_events, buf, sizeof buf) > 0) {}
}

void BM_StatCycleFiveVoiceRequests(benchmark::State &st)
{
    open_lib();
    for (u8 k = 0; k < NMS_STAT_SLOTS; k++) {
        // Again number, length, value. The requests differ only in k, the last byte of the first
        // value.
        std::vector<u8> ies = {1, 4, 0, 0, 0, k, 2, 1, 1, 3, 1, 2, 4, 1, 1, 5, 2, 0xFF, 0xFF, 48, 1, 1};
        startVoiceStatGathering((u16)ies.size(), ies.data());
    }
    drain();
    for (auto _ : st) {
        // Every slot reports in this cycle: 5 × 8 DSP queries.
        for (u8 s = 0; s < NMS_STAT_SLOTS; s++) nms_stat_slot(s).countdown = 1;
        const auto t0 = std::chrono::steady_clock::now();
        nms_stat_cycle();
        // Only nms_stat_cycle lies between the two clock readings. Setting the countdowns and
        // draining the queue stay out of the result.
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        drain();
    }
    // Frees the slots, since the other benchmark runs in the same process.
    for (u8 k = 0; k < NMS_STAT_SLOTS; k++) clearStatBuffer(k);
    st.SetLabel("main thread, 5 voice reports over 8 channels, DSP queries included");
}
BENCHMARK(BM_StatCycleFiveVoiceRequests)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

void BM_StateOrderReleasesEightPlays(benchmark::State &st)
{
    open_lib();
    for (auto _ : st) {
        for (u8 ch = 0; ch < 8; ch++) {
            u8 order[] = {0xA3, 0, 4, 0, 0, 40, 1};
            play_start(ch, order);
        }
        // Gives the eight plays time to get under way, so that the order meets running channels.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        u8 req[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        const auto t0 = std::chrono::steady_clock::now();
        process_channel_state(8, req);
        // The time covers the call itself. The wait for the channels to finish comes after it and
        // is not counted.
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // Waits up to 100 × 10 ms = 1 s until all eight channels are idle and their threads are
        // gone, so that the next iteration can start its plays afresh. check_fcdTxRx_reset is
        // called by hand in each round.
        for (int i = 0; i < 100; i++) {
            check_fcdTxRx_reset();
            bool idle = true;
            for (u8 ch = 0; ch < 8; ch++) idle = idle && playback_idle(ch) && chan_rec(ch).thread_exists == 0;
            if (idle) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        drain();
    }
    st.SetLabel("main thread, 8 playing channels released");
}
BENCHMARK(BM_StateOrderReleasesEightPlays)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
