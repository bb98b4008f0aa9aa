// LLDP agent: the cost and the allocations of building one LLDPDU, with
// and without the LLDP-MED TLVs, and the wake-ups of the idle agent thread.
// Runs in a user and network namespace of its own, with eth0 a veth.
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

#include "board/paths.h"
#include "lldp/agent.h"
#include "lldp/lldp.h"
#include "lldp/tx.h"
#include "lldp/values.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<u64> g_allocs{0};
} // namespace

// Counts the allocations of the code under measurement (not in a build
// whose sanitizer owns the allocator).
#ifndef __SANITIZE_ADDRESS__
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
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

bool g_netns;

void fill_values()
{
    std::snprintf(g_aucLLDPSysName, LLDP_VALUE_TEXT, "RUMO");
    std::snprintf(g_aucLLDPSysDesc, LLDP_VALUE_TEXT, "Tovra RUMO-6.0Be, 18 DEC 2012");
    std::snprintf(g_aucLLDPHardRev, LLDP_VALUE_TEXT, "1");
    std::snprintf(g_aucLLDPFirmRev, LLDP_VALUE_TEXT, "Unknown");
    std::snprintf(g_aucLLDPSoftRev, LLDP_VALUE_TEXT, "60Be");
    std::snprintf(g_aucLLDPSerialN, LLDP_VALUE_TEXT, "02564d000001");
    std::snprintf(g_aucLLDPManName, LLDP_VALUE_TEXT, "Bremmark-QX");
    std::snprintf(g_aucLLDPModName, LLDP_VALUE_TEXT, "RUMO");
    g_usLLDPCapabilities = 32;
}

void BM_BuildLldpdu(benchmark::State &state)
{
    fill_values();
    g_ucLLDPMEDEnable = static_cast<u8>(state.range(0));
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    lldp_port *p = lldp_port_alloc("lo", if_nametoindex("lo"), sock, 1500);
    txInitializeLLDP(p);
    txChangeToState(p, TX_IDLE);
    g_allocs = 0;
    g_counting = true;
    for (auto _ : state) {
        mibConstrInfoLLDPDU(p);
        benchmark::DoNotOptimize(p->tx.frame[20]);
        std::memset(p->tx.frame, 0, p->tx.sendsize);
    }
    g_counting = false;
    state.counters["bytes"] = static_cast<double>(p->tx.sendsize);
    state.counters["allocs_per_lldpdu"] = static_cast<double>(g_allocs.load()) / static_cast<double>(state.iterations());
    lldp_port_free(p);
}
BENCHMARK(BM_BuildLldpdu)->Arg(0)->Arg(1);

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
    g_ucLLDPEnable = 1;
    std::atomic<pid_t> tid{0};
    for (auto _ : state) {
        std::thread t([&] {
            tid = static_cast<pid_t>(gettid());
            _lldpEvtThread(reinterpret_cast<void *>(uintptr_t{0}));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const u64 a = switches_of(tid);
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(static_cast<long>(state.range(0))));
        const u64 b = switches_of(tid);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["wakeups_per_s"] = static_cast<double>(b - a) / s;
        g_ucLLDPEnable = 0;
        t.join();
    }
}
BENCHMARK(BM_AgentIdleWakeups)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // A private network with eth0 - peer0, so the agent sends nowhere real,
    // and a board root of its own for the agent's control socket.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        g_netns = std::system("ip link set lo up && ip link add name eth0 type veth peer name peer0 && "
                              "ip link set eth0 up && ip link set peer0 up") == 0;
    }
    char root[] = "/tmp/vmb-bench-lldp-XXXXXX";
    if (!mkdtemp(root)) return 1;
    board_set_root(root);
    std::filesystem::create_directories(std::string(root) + "/var/run");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(root);
    return 0;
}
