// Eight channels recording at once against the in-process DSP: CPU per
// channel, indication answer latency, the receive thread's block-write
// stalls and the other channels' answers meanwhile, also with slowed block
// writes; and the main thread's time for the greeting bitmaps of order
// 0x21 and for the removal of all user messages (order 0x24).
// VMB_BENCH_SECONDS sets the recording time of each run (default 60).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "board/paths.h"
#include "channel/admin/storage.h"
#include "channel/chanrec.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/query.h"
#include "channel/dsp/tracker.h"
#include "channel/voicepath.h"
#include "control/startup.h"
#include "dsp/vdl_priv.h"
#include "sim/dsp/simdsp.h"
#include "tests/tmpdir.h"

namespace {

using Clock = std::chrono::steady_clock;

// User plus system time of the whole process, so the simulated DSP's share is included in the
// figures.
double cpu_s()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Takes its own copy because it sorts. The rank is rounded to the nearest index: with 10 values, p
// = 0.99 gives 8.91 + 0.5, index 9, the largest. No values give 0.
double pct(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (v.size() - 1) + 0.5))];
}

// Puts a zero byte and the two-byte body length in front of the body and calls the handler
// directly, on the caller's thread. A body of 1, 0, 5 becomes 0, 0, 3, 1, 0, 5.
void order(void (*h)(u8, u8 *), u8 ch, std::vector<u8> body)
{
    std::vector<u8> o = {0, (u8)(body.size() >> 8), (u8)body.size()};
    o.insert(o.end(), body.begin(), body.end());
    h(ch, o.data());
}

struct Run {
    const char *name;
    u8 codec, interval;
};

// Connects eight channels, records for the given time and stops them. The figures are worked out
// afterwards from the simulator's time stamps, so the evaluation does not disturb the recording.
void record_run(simdsp::Dsp &sim, const Run &r, u32 seconds)
{
    for (u8 ch = 0; ch < 8; ch++) {
        // The byte after 0x9C rises by 2 per channel, from 0x40 to 0x4E, so no two channels share
        // a value.
        std::vector<u8> rx = {26, 2, 1, 1, 2, 4, 10, 10, 10, 50, 23, 2, 0x9C, (u8)(0x40 + 2 * ch), 27, 1, r.codec};
        connect_voice(ch, rx.data(), (u16)rx.size());
        chan_rec(ch).packet_interval = r.interval;
    }
    // The DSP streams at the packet interval once in record mode.
    std::vector<u16> msp(8);
    // The simulator keeps its times under the DSP's channel number, not the board's, so the
    // numbers are looked up while the connections exist.
    for (u8 ch = 0; ch < 8; ch++) msp[ch] = DMGR_GetConnection(ch) ? DMGR_GetConnection(ch)->usMSPChnlId : 0;
    // The CPU span covers the start orders and the recording; it is read again before the stop
    // orders, which are left out.
    const double c0 = cpu_s();
    for (u8 ch = 0; ch < 8; ch++) order(record_start, ch, {1, 0, (u8)(ch + 1)});
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_s() - c0;
    for (u8 ch = 0; ch < 8; ch++) order(record_stop, ch, {});
    // Answer latency of every indication; the ones that completed a block
    // are the receive thread's write stalls.
    std::vector<double> all, stalls, during;
    // The time from sending to answering one indication that completed a block, and the channel it
    // belongs to.
    struct Win {
        long long from, to;
        u16 ch;
    };
    std::vector<Win> wins;
    std::vector<simdsp::Dsp::StreamTimes> times(8);
    for (u8 ch = 0; ch < 8; ch++) times[ch] = sim.stream_times(msp[ch]);
    // 80 bytes per 10 ms: 160 at 20 ms and 240 at 30 ms. Only the latter exceeds 232 and is split
    // in two.
    const u32 frame = r.interval / 10 * 80;
    for (u8 ch = 0; ch < 8; ch++) {
        const auto &t = times[ch];
        u64 bytes = 0;
        // Sent and answered times are paired by index; the shorter list sets the end, as the last
        // indications may have no answer.
        for (size_t i = 0; i < t.sent.size() && i < t.answered.size(); i++) {
            const double ms = (double)(t.answered[i] - t.sent[i]);
            all.push_back(ms);
            // Indications of one frame: one, or a 232-byte and an 8-byte one.
            const u32 got = frame > 232 ? (i % 2 == 0 ? 232 : frame - 232) : frame;
            const u64 before = bytes;
            bytes += got;
            // A block is 16,000 bytes, and it is complete when the quotient changes. With 160
            // bytes each, the hundredth indication goes from 15,840 to 16,000, so the quotient
            // rises from 0 to 1.
            if (before / 16000 != bytes / 16000) {
                stalls.push_back(ms);
                wins.push_back({t.sent[i], t.answered[i], ch});
            }
        }
    }
    // Collects the latency of indications that other channels sent while a block was being
    // written. Where windows overlap, one indication can count more than once.
    for (const Win &w : wins)
        for (u8 ch = 0; ch < 8; ch++) {
            if (ch == w.ch) continue;
            const auto &t = times[ch];
            for (size_t i = 0; i < t.sent.size() && i < t.answered.size(); i++)
                if (t.sent[i] >= w.from && t.sent[i] <= w.to) during.push_back((double)(t.answered[i] - t.sent[i]));
        }
    u32 unanswered = 0;
    for (const auto &t : times) unanswered += t.unanswered;
    std::printf("   %s, %u s:\n", r.name, seconds);
    // For example, 4.8 CPU seconds over 60 seconds and 8 channels are 1 % of a core each.
    std::printf("     CPU per channel:        %.2f %% of a core\n", cpu / seconds / 8 * 100);
    std::printf("     answer latency (ms):    p50 %.0f  p99 %.0f  max %.0f  (%zu indications, %u unanswered)\n",
                pct(all, 0.5), pct(all, 0.99), pct(all, 1), all.size(), unanswered);
    std::printf("     block write stall (ms): p99 %.0f  max %.0f  (%zu blocks)\n", pct(stalls, 0.99), pct(stalls, 1),
                stalls.size());
    std::printf("     others meanwhile (ms):  p99 %.0f  max %.0f\n", pct(during, 0.99), pct(during, 1));
    // Frees the channels, as the next run connects the same eight again.
    for (u8 ch = 0; ch < 8; ch++) {
        u8 d[4] = {26, 2, 1, 1};
        disconnect_voice(ch, d, sizeof d);
    }
}

} // namespace

int main()
{
    const char *sec = std::getenv("VMB_BENCH_SECONDS");
    const u32 seconds = sec ? (u32)std::strtoul(sec, nullptr, 10) : 60;
    const std::string root = test_tmp::make_for_process("vmb-bench-rec-");
    if (root.empty()) return 1;
    // mkdir creates one level at a time, so parents come before their children in the list.
    for (const char *d : {"/var", "/var/bench", "/mnt", "/mnt/nand1", "/mnt/nand1/msg", "/mnt/nand2", "/tmp"})
        mkdir((root + d).c_str(), 0755);
    std::ofstream(root + "/var/bench/freekb") << "/mnt/nand1/msg 900000\n/mnt/nand2 900000\n";
    setenv("VMB_BOARD_ROOT", root.c_str(), 1);
    board_set_root(root);
    simdsp::Dsp sim;
    const std::string sock = root + "/dsp.sock";
    // The simulator is started and its socket path exported before VDL_Init and VDL_OpenDevice,
    // which are not given the path as an argument.
    if (!sim.start(sock)) return 1;
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    const u8 ip[4] = {10, 10, 10, 246};
    u32 ownIp;
    std::memcpy(&ownIp, ip, 4);
    set_own_ip(ownIp);
    if (VDL_Init() != 0 || VDL_OpenDevice(0, nullptr) != 0) return 1;
    vdl_createWaitTree();
    GlobalInit();
    VDL_SetEthMac(0, 1, own_mac(), aucDesMacAddr1_g, nullptr);
    VDL_SetDeviceIPAddr(0, &dsp_ip_addr_info(), nullptr);
    for (u8 ch = 0; ch < 8; ch++) init_channel(ch);
    vdl_set_severity(4, 7);

    std::printf("== 8 channels recording\n");
    record_run(sim, {"G.711 at 20 ms", 0, 20}, seconds);
    record_run(sim, {"codec 4 at 30 ms", 4, 30}, seconds);
    // Set only now so that the first two runs write at normal speed; it stays set from here on.
    setenv("VMB_FAULT_SLOW_WRITE", "40", 1);
    // Half the time, but at least one second: 60 gives 30, and 1 gives 1 instead of 0, which would
    // also be the divisor of the CPU figure.
    record_run(sim, {"G.711 at 20 ms, block writes slowed by 40 ms", 0, 20}, seconds / 2 ? seconds / 2 : 1);

    // Order 0x21's bitmaps with 100 greetings of every type, and 0x24 over
    // 2,000 messages on each volume.
    for (int t = 1; t <= 6; t++)
        for (int n = 1; n <= 100; n += 2) std::ofstream(root + "/mnt/nand1/msg/" + std::to_string(t) + "_" + std::to_string(n) + ".sys") << "g";
    // The greetings have odd numbers only, 50 for each of six types. User messages are created
    // after this timing, so they do not add to the directory it covers.
    auto t0 = Clock::now();
    check_system_greeting(0);
    const double bitmaps = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    for (int n = 1; n <= 2000; n++) {
        std::ofstream(root + "/mnt/nand1/msg/" + std::to_string(n) + ".usr") << "m";
        std::ofstream(root + "/mnt/nand2/" + std::to_string(n) + ".usr") << "m";
    }
    t0 = Clock::now();
    delete_all_usr_msg();
    const double bulk = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("== main thread\n   order 0x21 bitmaps: %.1f ms\n   order 0x24 (4,000 messages): %.1f ms\n", bitmaps,
                bulk);
    // The library closes its device while the simulator is still running, and the simulator stops
    // after it.
    VDL_Close();
    sim.stop();
    return 0;
}
