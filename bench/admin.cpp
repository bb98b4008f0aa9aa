// Message administration on a full store: the main thread's time for the
// transfer order 0xAA over 2,000 stored messages and for the deletion of
// all greetings (0xAF), the console thread's time for "show u", the USB
// backup's throughput onto a stick directory, and the frame lateness of 8
// playing channels (in-process DSP) while a backup runs.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board/paths.h"
#include "channel/admin/monitor.h"
#include "channel/admin/usbbackup.h"
#include "channel/channel.h"
#include "channel/dsp/conn.h"
#include "channel/dsp/query.h"
#include "channel/dsp/tracker.h"
#include "channel/playback.h"
#include "channel/spbackup.h"
#include "channel/voicepath.h"
#include "control/startup.h"
#include "dsp/vdl.h"
#include "dsp/vdl_priv.h"
#include "runtime/lineif.h"
#include "sim/dsp/simdsp.h"
#include "tests/tmpdir.h"

namespace {

using Clock = std::chrono::steady_clock;
std::string g_root;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double thread_cpu_ms()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double pct(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

void drain_console()
{
    char buf[LI_MAX_TEXT];
    while (LI_GetStringPrn(0, buf) > 0) {
    }
}

std::string header(u32 callee_id)
{
    std::string h(132, '\0');
    std::memcpy(&h[0], "4321", 4);
    for (int i = 0; i < 4; i++) h[6 + i] = char(callee_id >> (8 * i));
    std::memcpy(&h[20], "0212345678", 10);
    std::memcpy(&h[44], "empty", 5);
    const u8 date[7] = {30, 11, 13, 6, 8, 5, 1};
    std::memcpy(&h[124], date, 7);
    return h;
}

std::string msg_path(int n) { return g_root + (n % 2 ? "/mnt/nand1/msg/" : "/mnt/nand2/") + std::to_string(n) + ".usr"; }

// The stick needs a mount: a user and mount namespace of the bench's own.
bool own_mounts()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

void store_orders()
{
    for (int n = 1; n <= 2000; n++) std::ofstream(msg_path(n), std::ios::binary) << header(0x4321) << std::string(160, 'v');
    const std::vector<u8> aa = {0, 0, 14, 6, 2, 1, 0, 1, 2, 0x10, 0xE1, 4, 4, 10, 1, 2, 3, 5, 2, 0, 21};
    std::vector<u8> o = aa;
    auto t0 = Clock::now();
    rumo_send_msg_to_vp(0, o.data());
    const double aa_ms = ms_since(t0);
    const int listed = spbackup_slot(0).iFileCount;
    spbackup_slot(0).cState.store(FTPCLI_C_IDLE);

    for (int t = 1; t <= 6; t++)
        for (int n = 1; n <= 100; n++)
            std::ofstream(g_root + (n % 2 ? "/mnt/nand1/msg/" : "/mnt/nand2/") + std::to_string(t) + "_" +
                          std::to_string(n) + ".sys")
                << "g";
    t0 = Clock::now();
    rumo_delete_all_sg();
    const double af_ms = ms_since(t0);
    drain_console();

    t0 = Clock::now();
    const double c0 = thread_cpu_ms();
    rumo_show_params("u");
    const double show_cpu = thread_cpu_ms() - c0, show_ms = ms_since(t0);
    drain_console();
    std::printf("== main thread\n   order 0xAA over 2,000 messages (%d listed): %.1f ms\n", listed, aa_ms);
    std::printf("   order 0xAF (600 greetings): %.1f ms\n", af_ms);
    std::printf("== console thread\n   show u over 2,000 messages: %.1f ms (%.1f ms CPU)\n", show_ms, show_cpu);
    for (int n = 1; n <= 2000; n++) std::remove(msg_path(n).c_str());
}

// A backup of `count` messages of `bytes` voice bytes: MB/s of what it
// wrote, its closing 1 s pause left out.
double backup_rate(int count, u32 bytes)
{
    for (int n = 1; n <= count; n++)
        std::ofstream(msg_path(n), std::ios::binary) << header(0x5678) << std::string(bytes, char(0x80 + n % 60));
    const auto t0 = Clock::now();
    const int written = rumo_usb_backup();
    const double s = ms_since(t0) / 1e3 - 1.0;
    drain_console();
    for (int n = 1; n <= count; n++) std::remove(msg_path(n).c_str());
    return written > 0 && s > 0 ? double(written) * (58 + bytes) / 1e6 / s : 0;
}

simdsp::Dsp g_sim;

bool open_dsp()
{
    const std::string sock = g_root + "/dsp.sock";
    if (!g_sim.start(sock)) return false;
    setenv("VMB_DSP_SOCKET", sock.c_str(), 1);
    const u8 ip[4] = {10, 10, 10, 246};
    u32 ownIp;
    std::memcpy(&ownIp, ip, 4);
    set_own_ip(ownIp);
    if (VDL_Init() != 0 || VDL_OpenDevice(0, nullptr) != 0) return false;
    vdl_createWaitTree();
    for (int i = 0; i < 400 && !g_sim.connected(); i++) usleep(5000);
    GlobalInit();
    VDL_SetEthMac(0, 1, own_mac(), aucDesMacAddr1_g, nullptr);
    VDL_SetDeviceIPAddr(0, &dsp_ip_addr_info(), nullptr);
    for (u8 ch = 0; ch < 8; ch++) init_channel(ch);
    return true;
}

// Gaps between the played frames of 8 channels beyond their 20 ms, over
// `seconds`, with a backup of `backup` messages running meanwhile (0: none).
void lateness(u32 seconds, int backup)
{
    for (u8 ch = 0; ch < 8; ch++) {
        std::vector<u8> tx = {26, 2, 1, 2, 2, 4, 10, 10, 10, 50, 23, 2, 0x9C, u8(0x40 + 2 * ch), 27, 1, 0, 44, 1, 1,
                              82, 4, 0x11, 0x22, 0x33, u8(0x44 + ch)};
        connect_voice(ch, tx.data(), u16(tx.size()));
        const int n = 1900 + ch;
        std::ofstream(g_root + "/mnt/nand1/msg/" + std::to_string(n) + ".usr", std::ios::binary)
            << header(0x4321) << std::string(8000 * (seconds + 5), char(0x55 + ch));
        std::vector<u8> o = {0, 0, 3, 1, u8(n >> 8), u8(n)};
        play_start(ch, o.data());
    }
    std::vector<u16> msp(8);
    for (u8 ch = 0; ch < 8; ch++) msp[ch] = DMGR_GetConnection(ch) ? DMGR_GetConnection(ch)->usMSPChnlId : 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        if (backup > 0) {
            for (int n = 1; n <= backup; n++)
                std::ofstream(msg_path(n), std::ios::binary) << header(0x5678) << std::string(80000, 'b');
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            while (!done) {
                rumo_usb_backup();
                drain_console();
            }
        }
    });
    // The played frames as they arrive, timed by a 1 ms poll of the DSP's log.
    std::vector<std::vector<double>> at(8);
    const auto t0 = Clock::now();
    g_sim.clear_log();
    while (ms_since(t0) < seconds * 1e3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double now = ms_since(t0);
        for (const simdsp::Cmd &c : g_sim.log()) {
            if ((c.fc != 0x9403 && c.fc != 0x9402) || c.type != 0) continue;
            for (u8 ch = 0; ch < 8; ch++)
                if (c.chnl == msp[ch]) at[ch].push_back(now);
        }
        g_sim.clear_log();
        drain_console();
    }
    done = true;
    worker.join();
    for (u8 ch = 0; ch < 8; ch++) play_halt(ch, false, 0, 0);
    for (int i = 0; i < 300; i++) {
        check_fcdTxRx_reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<double> late;
    size_t frames = 0;
    for (const auto &v : at) {
        frames += v.size();
        // Past the playout buffer's first fill.
        for (size_t i = 10; i < v.size(); i++) late.push_back(std::max(0.0, v[i] - v[i - 1] - 20));
    }
    for (int n = 1; n <= backup; n++) std::remove(msg_path(n).c_str());
    std::printf("   %s: %zu frames, lateness p99 %.1f ms, max %.1f ms\n",
                backup ? "during backups" : "alone         ", frames, pct(late, 0.99), pct(late, 1));
}

} // namespace

int main()
{
    const bool mounts = own_mounts();
    g_root = test_tmp::make_for_process("vmb-bench-admin-");
    if (g_root.empty()) return 1;
    for (const char *d : {"/var", "/var/bench", "/var/bench/usb", "/proc", "/mnt", "/mnt/nand1", "/mnt/nand1/msg",
                          "/mnt/nand2", "/mnt/usb", "/tmp", "/home"})
        mkdir((g_root + d).c_str(), 0755);
    std::ofstream(g_root + "/var/bench/freekb") << "/mnt/nand1/msg 900000\n/mnt/nand2 900000\n";
    setenv("VMB_BOARD_ROOT", g_root.c_str(), 1);
    board_set_root(g_root);
    LI_PrnInitialize(0);
    LI_OpenPrint(0, 0, 1 << 20, 1);

    store_orders();
    if (mounts) {
        std::printf("== USB backup\n   200 messages of 80,000 bytes: %.1f MB/s\n", backup_rate(200, 80000));
    } else {
        std::printf("== USB backup: no mount namespace here, left out\n");
    }
    if (open_dsp()) {
        std::printf("== 8 channels playing (G.711, 20 ms)\n");
        lateness(10, 0);
        if (mounts) lateness(10, 100);
        VDL_Close();
        g_sim.stop();
    }
    LI_ClosePrint(0);
    return 0;
}
