// The message-transfer client pushing one 80 KiB message per slot to a
// minimal peer server on the loopback, with 1 and with 4 transfers at once:
// bytes per second per slot (the client moves one 16 KiB piece a second)
// and the client thread's CPU time per second of sending.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "board/paths.h"
#include "channel/spbackup.h"
#include "control/startup.h"
#include "mail/transfer.h"
#include "runtime/config.h"
#include "tests/tmpdir.h"

namespace {
// 81,920 bytes, or five pieces of 16 KiB, so a transfer takes seconds.
constexpr u32 MESSAGE = 80 * 1024;

// Empty until the first run has built the board root; the later benchmark then reuses that root
// and its message file.
std::string g_root;

// One session of the dialogue: login, then PASV/STOR rounds until QUIT.
void serve(int lfd, std::atomic<long> *received)
{
    // Takes a single connection. The accepted socket belongs to this thread, while the listener
    // stays with run, which closes it after the join.
    const int c = accept(lfd, nullptr, nullptr);
    if (c < 0)
        return;
    auto say = [&](const std::string &t) { return send(c, t.data(), t.size(), MSG_NOSIGNAL) > 0; };
    say("220 ready\r\n");
    std::string in;
    char b[65536];
    for (;;) {
        const ssize_t r = recv(c, b, sizeof b, 0);
        if (r <= 0)
            break;
        // A command may arrive in pieces or together with others, so bytes are collected and only
        // complete lines are taken out; an unfinished tail waits for the next recv.
        in.append(b, size_t(r));
        size_t eol;
        while ((eol = in.find("\r\n")) != std::string::npos) {
            const std::string line = in.substr(0, eol);
            in.erase(0, eol + 2);
            if (line.rfind("USER", 0) == 0) {
                say("331 password\r\n");
            } else if (line.rfind("PASS", 0) == 0) {
                say("230 in\r\n");
            } else if (line.rfind("TYPE", 0) == 0) {
                say("200 ok\r\n");
            } else if (line.rfind("PASV", 0) == 0) {
                const int d = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a {};
                socklen_t l = sizeof a;
                getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &l);
                // Port 0 lets the kernel pick a free port on the listener's own address; the
                // second getsockname reads that port back.
                a.sin_port = 0;
                bind(d, reinterpret_cast<sockaddr *>(&a), sizeof a);
                listen(d, 1);
                getsockname(d, reinterpret_cast<sockaddr *>(&a), &l);
                const u16 p = ntohs(a.sin_port);
                char t[80];
                // The port goes out as two decimal bytes: 40000 becomes 156,64, since 156 * 256 +
                // 64 = 40000. The data socket listens on the slot's address, so the client needs
                // to combine this port with the server address it already has.
                std::snprintf(t, sizeof t, "227 Entering Passive Mode (127,0,0,1,%d,%d)\r\n", p >> 8, p & 255);
                say(t);
                // Read directly, past the line buffer: this relies on the client sending STOR only
                // after it has seen the 227 reply.
                const ssize_t r2 = recv(c, b, sizeof b, 0);   // STOR
                if (r2 <= 0)
                    break;
                say("150 go\r\n");
                const int dc = accept(d, nullptr, nullptr);
                ssize_t n;
                // The client ends the upload by closing the data connection; only then does 226 go
                // out. Just message data is counted, no control traffic.
                while ((n = recv(dc, b, sizeof b, 0)) > 0)
                    *received += n;
                close(dc);
                close(d);
                say("226 done\r\n");
            } else if (line.rfind("QUIT", 0) == 0) {
                close(c);
                return;
            }
        }
    }
    close(c);
}

void run(benchmark::State &state, int slots)
{
    if (g_root.empty()) {
        g_root = test_tmp::make_for_process("vmb-bench-xfer-");
        if (g_root.empty()) {
            state.SkipWithError("no board root");
            return;
        }
        for (const char *d : {"/home", "/mnt/nand1/msg", "/mnt/nand2"})
            std::filesystem::create_directories(g_root + d);
        board_set_root(g_root);
        ConfigParamInit();
        // The file is a 132-byte header, zero except for five letters at offset 44, followed by
        // the message: 82,052 bytes in all.
        std::string h(132, '\0');
        std::memcpy(&h[44], "empty", 5);
        std::ofstream(g_root + "/mnt/nand1/msg/5.usr", std::ios::binary) << h << std::string(MESSAGE, '\x7f');
    }
    Initialize_SpBackup_FtpCli();
    double rate = 0, cpu_per_s = 0;
    for (auto _ : state) {
        std::vector<int> lfds;
        std::vector<std::thread> peers;
        // Four counters, so slots may be at most 4. The peer threads write through pointers to
        // them until they are joined below.
        std::atomic<long> received[4] = {};
        for (int i = 0; i < slots; i++) {
            const int l = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(0x7F000002 + i);   // one server address per slot
            bind(l, reinterpret_cast<sockaddr *>(&a), sizeof a);
            listen(l, 1);
            socklen_t len = sizeof a;
            getsockname(l, reinterpret_cast<sockaddr *>(&a), &len);
            lfds.push_back(l);
            peers.emplace_back(serve, l, &received[i]);
            SpBackupSlot &s = spbackup_slot(i);
            std::strcpy(s.acFileList[0], "5");
            s.iFileCount = 1;
            s.iFileIndex = 0;
            s.wPort = ntohs(a.sin_port);
            s.ucType = 1;
            s.xServerAddr = a;
            s.dwServerIp = ntohl(a.sin_addr.s_addr);
            // Stored last and with release order, so a reader that loads the state with acquire
            // order finds the slot's other fields filled in.
            s.cState.store(FTPCLI_C_CONNECT, std::memory_order_release);
        }
        timespec w0, w1, c0, c1;
        clock_gettime(CLOCK_MONOTONIC, &w0);
        // Counts this thread alone. It runs the client's passes itself, so the peer threads' work
        // stays out of the figure.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        // Drives the client until no slot is busy. The states are checked before waiting, so the
        // loop does not wait once the last transfer has finished.
        for (;;) {
            spbackup_pass();
            bool busy = false;
            for (int i = 0; i < slots; i++)
                busy |= spbackup_slot(i).cState.load() != FTPCLI_C_IDLE;
            if (!busy)
                break;
            spbackup_wait_for_work();
        }
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        clock_gettime(CLOCK_MONOTONIC, &w1);
        // Joined after both clocks have stopped, so the peers' wind-down is not timed, and before
        // the counters are read, so the totals are final.
        for (std::thread &t : peers)
            t.join();
        for (int l : lfds)
            close(l);
        const double wall = (w1.tv_sec - w0.tv_sec) + (w1.tv_nsec - w0.tv_nsec) / 1e9;
        const double cpu = (c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6;
        // Slot 0 stands for the others: 81,920 bytes in 5 seconds would give 16,384 per second.
        rate = double(received[0].load()) / wall;
        cpu_per_s = cpu / wall;
    }
    state.counters["bytes_per_s_per_slot"] = rate;
    state.counters["client_cpu_ms_per_s"] = cpu_per_s;
}

void BM_TransferOneSlot(benchmark::State &state)
{
    run(state, 1);
}

void BM_TransferFourSlots(benchmark::State &state)
{
    run(state, 4);
}

// One iteration is enough as it already lasts seconds; real time is reported because CPU time
// would leave out the waiting between pieces.
BENCHMARK(BM_TransferOneSlot)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferFourSlots)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
