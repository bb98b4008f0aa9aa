// LLDP agent: the cost and the allocations of building one LLDPDU, with
// and without the LLDP-MED TLVs; the parse time of received LLDPDUs; the
// wake-ups of the idle agent thread; and the agent's CPU and tick lateness
// under a flood of frames. Runs in a user and network namespace of its
// own, with eth0 a veth whose other end is peer0.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board/paths.h"
#include "lldp/agent.h"
#include "lldp/rx.h"
#include "lldp/lldp.h"
#include "lldp/tx.h"
#include "lldp/values.h"
#include "runtime/monotime.h"
#include "tests/tmpdir.h"

namespace {
// Both atomics are constant-initialized, so the hooks below can read them even for allocations
// made before the static constructors run. Relaxed order is enough, as the counter guards no other
// data.
std::atomic<bool> g_counting{false};
std::atomic<u64> g_allocs{0};
} // namespace

// Counts the allocations of the code under measurement (not in a build
// whose sanitizer owns the allocator).
#ifndef __SANITIZE_ADDRESS__
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
// Replaces malloc for the whole process and passes each request on to glibc's own entry point, so
// it does not call itself. The usual operator new ends here too and is counted; realloc has no
// hook and is not.
extern "C" void *malloc(size_t n)
{
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t m)
{
    if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
#endif

namespace {

// True only when main() got its own namespaces and the eth0 - peer0 pair is up. The two agent
// benchmarks skip without it.
bool g_netns;

void fill_values()
{
    set_lldp_value_text(LLDP_SYS_NAME, "RUMO");
    set_lldp_value_text(LLDP_SYS_DESC, "Tovra RUMO-6.0Be, 18 DEC 2012");
    set_lldp_value_text(LLDP_HARD_REV, "1");
    set_lldp_value_text(LLDP_FIRM_REV, "Unknown");
    set_lldp_value_text(LLDP_SOFT_REV, "60Be");
    set_lldp_value_text(LLDP_SERIAL_N, "02564d000001");
    set_lldp_value_text(LLDP_MAN_NAME, "Bremmark-QX");
    set_lldp_value_text(LLDP_MOD_NAME, "RUMO");
    set_lldp_capabilities(32);
}

// The argument switches the LLDP-MED TLVs off (0) or on (1). Port set-up comes before the counter
// is cleared, so its allocations stay out of the result.
void BM_BuildLldpdu(benchmark::State &state)
{
    fill_values();
    set_lldp_med_enabled(static_cast<u8>(state.range(0)));
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    lldp_port *p = lldp_port_alloc("lo", if_nametoindex("lo"), sock, 1500);
    txInitializeLLDP(p);
    txChangeToState(p, TX_IDLE);
    g_allocs = 0;
    g_counting = true;
    for (auto _ : state) {
        mibConstrInfoLLDPDU(p);
        benchmark::DoNotOptimize(p->tx.frame[20]);
        // Clears what the last build wrote, so each iteration starts on a zeroed frame. The memset
        // is part of the time measured.
        std::memset(p->tx.frame, 0, p->tx.sendsize);
    }
    g_counting = false;
    state.counters["bytes"] = static_cast<double>(p->tx.sendsize);
    // An average: 2,000 allocations over 1,000 iterations would read as 2.
    state.counters["allocs_per_lldpdu"] = static_cast<double>(g_allocs.load()) / static_cast<double>(state.iterations());
    lldp_port_free(p);
}
BENCHMARK(BM_BuildLldpdu)->Arg(0)->Arg(1);

// Adds up the voluntary and the nonvoluntary context switches of one thread, as both status lines
// contain the text searched for: 12 and 3 give 15. A thread that has ended has no status file and
// gives 0.
u64 switches_of(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/status");
    u64 sum = 0;
    for (std::string line; std::getline(f, line);)
        if (line.find("ctxt_switches:") != std::string::npos) sum += std::strtoull(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
    return sum;
}

// The agent thread on a veth eth0 without traffic: wake-ups per second.
void BM_AgentIdleWakeups(benchmark::State &state)
{
    if (!g_netns) {
        state.SkipWithError("no network namespace of its own");
        return;
    }
    fill_values();
    set_lldp_enabled(1);
    std::atomic<pid_t> tid{0};
    for (auto _ : state) {
        std::thread t([&] {
            // The path under /proc needs the kernel's thread id, which std::thread does not offer,
            // so the agent thread publishes its own before it enters the loop.
            tid = static_cast<pid_t>(gettid());
            _lldpEvtThread(reinterpret_cast<void *>(uintptr_t{0}));
        });
        // Lets the thread store its id and finish starting, so that the switches of its start fall
        // before the first reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const u64 a = switches_of(tid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(static_cast<long>(state.range(0))));
        const u64 b = switches_of(tid);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The difference of two readings over the time really slept: 50 switches in 5 s are 10 per
        // second.
        state.counters["wakeups_per_s"] = static_cast<double>(b - a) / s;
        // The agent's loop has to end before join() can return, so the switch-off must come first.
        set_lldp_enabled(0);
        t.join();
    }
}
BENCHMARK(BM_AgentIdleWakeups)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

// Puts the two-byte LLDP header in front of the value: 7 bits of type, then 9 bits of length,
// whose top bit shares the first byte. Type 127 with 8 bytes gives 0xFE 0x08. The length is taken
// before the insertion, so it leaves out the header; it must not exceed 511.
std::vector<u8> tlv(u8 type, std::vector<u8> info)
{
    info.insert(info.begin(), {u8(type << 1 | (info.size() >> 8 & 1)), u8(info.size())});
    return info;
}

// A switch's LLDPDU: 200 bytes with a MED policy, or a whole frame of
// empty TLVs.
std::vector<u8> received(bool full)
{
    // The Ethernet header of 14 bytes: the LLDP multicast address, a source address and the
    // EtherType 0x88CC.
    std::vector<u8> f{0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x88, 0xCC};
    auto add = [&f](const std::vector<u8> &t) { f.insert(f.end(), t.begin(), t.end()); };
    // Chassis ID, port ID and time to live must come first and in this order in an LLDPDU. They
    // bring the frame to 33 bytes.
    add(tlv(1, {4, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}));
    add(tlv(2, {5, 'g', 'e', '1'}));
    add(tlv(3, {0, 120}));
    // From 33 bytes, 739 empty TLVs of 2 bytes reach 1,511, where another would leave no room for
    // the End within 1,514. The full frame is thus 1,513 bytes long.
    if (full) {
        while (f.size() + 2 + 2 <= 1514) add(tlv(126, std::vector<u8>()));
    } else {
        add(tlv(5, std::vector<u8>(20, 'n')));
        add(tlv(7, {0, 4, 0, 4}));
        add(tlv(127, {0x00, 0x12, 0xBB, 0x02, 0x01, 0x42, 0x59, 0x22}));
        // 200 bytes with the End: description TLVs, then a port description for the rest.
        while (f.size() + 42 + 2 + 2 <= 200) add(tlv(6, std::vector<u8>(40, 'd')));
        // The frame stands at 71 bytes before the loop and at 155 after two description TLVs. That
        // leaves 41 bytes of text here, which with the header makes 198, and the End fills it to
        // 200.
        add(tlv(4, std::vector<u8>(200 - f.size() - 2 - 2, 'p')));
    }
    add({0, 0});
    return f;
}

void BM_ParseLldpdu(benchmark::State &state)
{
    initializeTLVFunctionValidators();
    set_lldp_med_enabled(0);
    // No socket is needed (-1), because the frame is copied straight into the receive buffer and
    // parsed from there again in each iteration.
    lldp_port *p = lldp_port_alloc("eth0", 1, -1, 1500);
    const std::vector<u8> f = received(state.range(0) != 0);
    std::memcpy(p->rx.frame, f.data(), f.size());
    p->rx.recvsize = static_cast<i32>(f.size());
    for (auto _ : state) benchmark::DoNotOptimize(rxProcessFrame(p));
    state.counters["bytes"] = static_cast<double>(f.size());
    lldp_port_free(p);
}
BENCHMARK(BM_ParseLldpdu)->Arg(0)->Arg(1);

// The agent's own pass on eth0 while peer0 sends range(0) frames a second:
// the agent's CPU share and how late its ticks come.
void BM_AgentUnderFlood(benchmark::State &state)
{
    if (!g_netns) {
        state.SkipWithError("no network namespace of its own");
        return;
    }
    fill_values();
    lldp_only_interface("eth0");
    initializeLLDP();
    const int out = socket(AF_PACKET, SOCK_RAW, htons(0x88CC));
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(0x88CC);
    sll.sll_ifindex = static_cast<int>(if_nametoindex("peer0"));
    // Bound to peer0, so send() needs no address and what leaves there arrives on eth0. A raw
    // packet socket takes the Ethernet header from the frame itself.
    bind(out, reinterpret_cast<sockaddr *>(&sll), sizeof sll);
    const std::vector<u8> f = received(false);
    const long perSecond = state.range(0);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread flood([&] {
            auto next = std::chrono::steady_clock::now();
            const auto gap = std::chrono::nanoseconds(1000000000L / perSecond);
            while (!stop) {
                send(out, f.data(), f.size(), MSG_DONTWAIT);
                // The next time is counted from the schedule and not from now, so a late wake-up
                // is made up by the sends after it. At 10,000 frames a second the gap is 100,000
                // ns.
                next += gap;
                std::this_thread::sleep_until(next);
            }
        });
        timespec c0{}, c1{};
        // The passes run on this thread, so its CPU clock leaves out the cost of the flood thread.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        const auto t0 = std::chrono::steady_clock::now();
        u64 nextTick = static_cast<u64>(mono_ms());
        double lateSum = 0, lateMax = 0;
        int ticks = 0;
        while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
            const u64 due = nextTick;
            lldp_run_pass(&nextTick, -1);
            // A changed nextTick shows that the pass served the tick that was due. Lateness is
            // read after the pass and includes its work: due at 5,000 and read at 5,003 is 3 ms.
            if (nextTick != due) {
                const double late = static_cast<double>(mono_ms()) - static_cast<double>(due);
                lateSum += late;
                lateMax = late > lateMax ? late : lateMax;
                ticks++;
            }
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        stop = true;
        // The flood thread uses stop and the frame by reference, so it must have ended before they
        // go out of scope.
        flood.join();
        const double cpu = static_cast<double>(c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
        state.counters["agent_cpu_percent"] = 100.0 * cpu / wall;
        state.counters["ticks"] = ticks;
        state.counters["tick_late_ms_avg"] = ticks ? lateSum / ticks : 0;
        state.counters["tick_late_ms_max"] = lateMax;
        state.counters["frames_in"] = static_cast<double>(lldp_first_port() ? lldp_first_port()->rx.statsFramesInTotal : 0);
    }
    lldp_release_ports();
    close(out);
}
BENCHMARK(BM_AgentUnderFlood)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // A private network with eth0 - peer0, so the agent sends nowhere real,
    // and a board root of its own for the agent's control socket.
    const uid_t uid = getuid();
    // The ids are read before unshare(), since in a new user namespace without a map they read as
    // the overflow id.
    const gid_t gid = getgid();
    // Must happen while the process has one thread, as a new user namespace is refused to a
    // threaded one. If it fails, g_netns stays false and the other benchmarks still run.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        // An unprivileged process may write gid_map only after setgroups is denied. Each temporary
        // stream closes at the end of its statement, so the writes reach the kernel in this order.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        // Both ends are brought up, because a veth has no carrier while its peer is down.
        g_netns = std::system("ip link set lo up && ip link add name eth0 type veth peer name peer0 && "
                              "ip link set eth0 up && ip link set peer0 up") == 0;
    }
    const test_tmp::Dir root("vmb-bench-lldp-");
    if (!root.ok()) return 1;
    board_set_root(root.path());
    std::filesystem::create_directories(root.path() + "/var/run");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
