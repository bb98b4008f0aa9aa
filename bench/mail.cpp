// One voice-message mail end to end: a 60 s message (480,000 bytes) with an
// 8,000-byte preamble mailed to a real mail server (aiosmtpd) in plain SMTP
// and by STARTTLS, with the attachment's pause between reads as the board
// takes it (100 ms) and shortened (0 ms). Reports mails per second and the
// mailing thread's CPU time per mail.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/smtpd_peer.h"
#include "board/paths.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "mail/mail.h"
#include "mail/mdq.h"
#include "mail/worker.h"
#include "mail/smtp.h"
#include "mail/vmq.h"
#include "runtime/config.h"
#include "tests/tmpdir.h"

namespace {

std::string g_root;
SmtpdPeer g_plain, g_tls;

// CPU time of the calling thread only: waiting for the server and the server's own process do not
// count.
double thread_cpu_ms()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void spill(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
}

// With starttls the certificate and key must already exist, so setup() calls this only after
// openssl has made them.
bool start_peer(SmtpdPeer &p, bool starttls)
{
    const std::string c = g_root + "/certs/";
    if (starttls)
        return smtpd_peer_start(p, g_root + "/peer", {"--starttls", "--cert", c + "peer.pem", "--key", c + "peer.key"});
    return smtpd_peer_start(p, g_root + "/peer", {});
}

bool setup()
{
    if (!g_root.empty())
        return true;
    // A write to a connection the server has closed then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    g_root = test_tmp::make_for_process("vmb-bench-mail-");
    if (g_root.empty())
        return false;
    for (const char *d : {"/home", "/mnt/nand1/msg", "/mnt/nand2", "/certs", "/peer"})
        std::filesystem::create_directories(g_root + d);
    board_set_root(g_root);
    if (ConfigParamInit() != 0)
        return false;
    mail_set_default_sender();
    const std::string c = g_root + "/certs/";
    const std::string q = " >/dev/null 2>&1";
    spill(c + "ext", "subjectAltName=IP:127.0.0.1\n");
    // Three steps, each needing the files of the one before: a CA of its own, the server's key and
    // request, and the server's certificate signed by that CA.
    if (std::system(("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + c + "ca.key -out " + c +
                     "ca.pem -days 2 -subj /CN=benchca" + q + " && openssl req -newkey rsa:2048 -nodes -keyout " + c +
                     "peer.key -out " + c + "peer.csr -subj /CN=peer" + q + " && openssl x509 -req -in " + c +
                     "peer.csr -CA " + c + "ca.pem -CAkey " + c + "ca.key -CAcreateserial -days 2 -out " + c +
                     "peer.pem -extfile " + c + "ext" + q)
                        .c_str()) != 0)
        return false;
    // Given as a path below the board root; the file itself lies at g_root + "/certs/ca.pem".
    ConfigSetParam("SMTP_CAFILE", "/certs/ca.pem");
    std::string header(132, '\0');
    std::memcpy(&header[0], "200", 3);
    // The path is 21 characters long and copied without its end; the zeros of the header end it.
    // BM_Queue writes "empty" here for a message without a preamble.
    std::memcpy(&header[44], "/mnt/nand1/msg/17.pre", 21);
    spill(g_root + "/mnt/nand1/msg/17.usr", header + std::string(480000, '\x7f'));
    spill(g_root + "/mnt/nand1/msg/17.pre", std::string(8000, '\x55'));

    std::atexit([] {
        smtpd_peer_stop(g_plain);
        smtpd_peer_stop(g_tls);
    });
    // The second server is started only if the first is up, and the benchmarks run only with both.
    return start_peer(g_plain, false) && start_peer(g_tls, true);
}

// Fills slot 0 of the queue anew for each mail. Any security value but 0 selects the port of the
// STARTTLS server, so the entry and the server it reaches agree.
void fill_entry(u8 security)
{
    init_processed_vmsg_q(0);
    vm_q_msg &m = vm_q.msg[0];
    m.security = security;
    m.server.sin_family = AF_INET;
    m.server.sin_port = htons(security ? g_tls.port : g_plain.port);
    m.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::strcpy(m.addr.to, "box200@bench.test");
    std::strcpy(m.addr.system, "Bench PBX");
    m.minfo.msg_no = 17;
    m.minfo.attach = 1;
    m.minfo.inbound = 1;
    m.sta.callee = 0x2AA;
    m.sta.caller = 0x119;
    m.date = {27, 12, 26, 6};
    std::strcpy(m.gmt.sign, "+");
    std::strcpy(m.gmt.hh, "00");
    std::strcpy(m.gmt.mm, "00");
}

void BM_Mail(benchmark::State &state)
{
    if (!setup()) {
        state.SkipWithError("no mail server for the benchmark");
        return;
    }
    const u8 security = u8(state.range(0));
    // The setting outlasts a benchmark, so each case sets it: nullptr takes the override away for
    // the 100 ms pause, "0" removes the pause.
    ConfigSetParam("SMTP_PAUSE_MS", state.range(1) ? nullptr : "0");
    double cpu = 0;
    int failed = 0;
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (auto _ : state) {
        fill_entry(security);
        const double c0 = thread_cpu_ms();
        // A failed mail is counted here but stays in the rate and the CPU average, so those two
        // figures hold for mails sent only when failed is 0.
        if (email_send(0) < 0)
            failed++;
        cpu += thread_cpu_ms() - c0;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    // The nanosecond difference may be negative; the sum is still right: from 1.9 s to 3.1 s is 2
    // - 0.8 = 1.2 s.
    const double wall = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    state.counters["mails_per_s"] = double(state.iterations()) / wall;
    state.counters["cpu_ms_per_mail"] = cpu / double(state.iterations());
    state.counters["failed"] = failed;
    state.SetLabel(std::string(security ? "STARTTLS" : "plain") + (state.range(1) ? ", 100 ms pause" : ", no pause"));
}

// The first argument is the security value (0 plain, 2 STARTTLS), the second keeps the pause (1)
// or drops it (0).
BENCHMARK(BM_Mail)->Args({0, 1})->Args({2, 1})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mail)->Args({0, 0})->Args({2, 0})->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 short mails through the queue and the worker thread, no pause.
void BM_Queue(benchmark::State &state)
{
    if (!setup()) {
        state.SkipWithError("no mail server for the benchmark");
        return;
    }
    ConfigSetParam("SMTP_PAUSE_MS", "0");
    std::string header(132, '\0');
    std::memcpy(&header[0], "200", 3);
    std::memcpy(&header[44], "empty", 5);
    spill(g_root + "/mnt/nand1/msg/30.usr", header + std::string(8000, '\x7f'));
    reg_state().callid_set = 1;
    reg_state().cadence_set = 1;
    create_thread_for_vmsg_q(nullptr);
    double mails = 0, wall = 0;
    for (auto _ : state) {
        timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        for (int i = 0; i < 100; i++) {
            fill_entry(0);
            vm_q.msg[0].minfo.msg_no = 30;
            voice_message_queue(vm_q.msg[0]);
        }
        // Looks every millisecond whether the worker has emptied the queue, so the end time can be
        // late by about that much. The time covers queueing as well as mailing.
        while (vm_q_is_running())
            usleep(1000);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        wall += (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
        mails += 100;
    }
    clear_vmsg_q_thread();
    state.counters["mails_per_s"] = mails / wall;
}

// One range deletion of 600 stations over 2,000 message numbers on both
// volumes (every message of a station of the range).
void BM_RangeDeletion(benchmark::State &state)
{
    if (!setup()) {
        state.SkipWithError("no board root for the benchmark");
        return;
    }
    reg_state().callid_set = 1;
    reg_state().cadence_set = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Written again in each iteration, outside the timing, because the deletion before it
        // removed part of the files.
        for (int m = 1; m <= 2000; m++) {
            std::string header(132, '\0');
            // Stations run from 1000 to 1899, so the range 1000 to 1599 covers 1,400 of the 2,000
            // messages. Message 1000 belongs to station 1100 and is in the range; message 1700
            // belongs to 1800 and is not.
            const std::string station = std::to_string(1000 + m % 900);
            std::memcpy(&header[0], station.data(), station.size());
            std::memcpy(&header[44], "empty", 5);
            // Odd numbers go to the first volume and even ones to the second, so the deletion has
            // to search both.
            spill(g_root + (m % 2 ? "/mnt/nand1/msg/" : "/mnt/nand2/") + std::to_string(m) + ".usr",
                  header + std::string(160, '\x7f'));
        }
        // The request is made untimed; the measured work is process_md_q(), which carries it out
        // on this thread.
        delete_operation_maint(0, 1000, 1599, 0);
        state.ResumeTiming();
        process_md_q();
    }
}

BENCHMARK(BM_Queue)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RangeDeletion)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
