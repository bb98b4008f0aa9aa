// How long the older build's main loop stands still when the timed service
// watches the router's MAC (every 120,000 ticks): the ARP look-up with the
// hardware watchdog off, for a router that answers and for one that does
// not (the 100 ms wait). Runs in namespaces of its own with a veth peer as
// the router.
#include "board/paths.h"
#include "control/devices.h"
#include "control/startup.h"
#include "runtime/ticks.h"
#include "tests/tmpdir.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_root;

bool make_network()
{
    std::string root = g_root = test_tmp::make("vmb-rtwatch-");
    if (root.empty())
        return false;
    for (const char *d : {"/var", "/var/bench", "/dev", "/etc", "/home", "/tmp"})
        mkdir((root + d).c_str(), 0755);
    board_set_root(root);
    return std::system("set -e; mkdir -p /run/netns; mount -t tmpfs none /run/netns; ip netns add peer;"
                       "ip link add eth0 type veth peer name peth0 netns peer;"
                       "ip addr add 10.0.0.1/24 dev eth0; ip link set eth0 up;"
                       "ip netns exec peer sh -ec 'ip addr add 10.0.0.2/24 dev peth0; ip link set peth0 up'") == 0;
}

void BM_RouterWatchStall(benchmark::State &state)
{
    set_router_ip(inet_addr(state.range(0) ? "10.0.0.2" : "10.0.0.77"));
    for (auto _ : state) {
        // Every look-up goes on the wire, as after 20 minutes of no traffic.
        if (std::system("ip neigh flush dev eth0") != 0)
            state.SkipWithError("ip neigh");
        set_second_ticks(120000);
        auto t0 = std::chrono::steady_clock::now();
        timed_service();
        auto took = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    set_router_ip(0);
}
BENCHMARK(BM_RouterWatchStall)->ArgName("answers")->Arg(1)->Arg(0)->UseManualTime()->Iterations(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!getenv("VMB_ISOLATED")) {
        std::string isolate = std::string(VMB_SOURCE_DIR) + "/scripts/isolate";
        std::vector<char *> args{const_cast<char *>(isolate.c_str())};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execv(args[0], args.data());
        std::perror("isolate");
        return 1;
    }
    if (!make_network()) {
        test_tmp::remove(g_root);
        std::fprintf(stderr, "the network of the router watch was not made\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    test_tmp::remove(g_root);
    return 0;
}
