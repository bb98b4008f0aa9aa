// The older build's mail: 100 queued messages of 30 s (240,000 bytes each)
// mailed by the older worker step to a real mail server (aiosmtpd, AUTH
// LOGIN in plain SMTP), reported as mails per second; and the attachment's
// base64 writer on blocks of 15,984 bytes, reported as bytes per second.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/smtpd_peer.h"
#include "board/paths.h"
#include "channel/channel.h"
#include "channel/ctlhooks.h"
#include "control/mainloop.h"
#include "control/registration.h"
#include "control/regstate.h"
#include "control/upper.h"
#include "runtime/base64.h"
#include "mail/mail.h"
#include "mail/vmq.h"
#include "mail/worker.h"
#include "runtime/config.h"
#include "tests/tmpdir.h"

namespace {

std::string g_root;
SmtpdPeer g_peer;

// Builds the board root, the message file and the mail server once for both the benchmark and its
// later calls. A filled g_root marks that this was tried, so a later call starts nothing again and
// only looks at g_peer.pid.
bool setup()
{
    if (!g_root.empty())
        return g_peer.pid > 0;
    g_root = test_tmp::make_for_process("vmb-bench-lmail-");
    if (g_root.empty())
        return false;
    for (const char *d : {"/home", "/mnt/nand1/msg", "/mnt/nand2", "/peer"})
        std::filesystem::create_directories(g_root + d);
    board_set_root(g_root);
    if (ConfigParamInit() != 0)
        return false;
    mail_set_default_sender();
    g_ctlUpper.idle_channels = ch_IdleCount;
    reg_state().callid_set = 1;
    reg_state().cadence_set = 1;
    std::string header(132, '\0');
    std::memcpy(&header[0], "200", 3);
    std::memcpy(&header[44], "empty", 5);
    // The zero-filled header ends each text in it: the station at offset 0, the preamble name at
    // 44. With 132 header bytes and 240,000 of sound the file has 240,132 bytes. The stream is a
    // temporary, so the file is written out and closed before the server starts.
    std::ofstream(g_root + "/mnt/nand1/msg/30.usr", std::ios::binary) << header << std::string(240000, '\x7f');

    // Registered before the start, so the stop also runs at exit when the start fails.
    std::atexit([] {
        smtpd_peer_stop(g_peer);
    });
    return smtpd_peer_start(g_peer, g_root + "/peer",
                            {"--user", "box200", "--password", "secret", "--plain-auth"});
}

vm_q_msg entry()
{
    vm_q_msg m;
    std::memset(static_cast<void *>(&m), 0, sizeof m);
    // After the memset these would be 0, which is a valid descriptor; -1 marks them as not open.
    m.hSocket = -1;
    m.mfile.usr.fd = -1;
    m.mfile.pre.fd = -1;
    m.server.sin_family = AF_INET;
    // The port is known only once the server runs, so setup() must have succeeded before entry()
    // is called.
    m.server.sin_port = htons(g_peer.port);
    m.server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::strcpy(m.addr.to, "box200@bench.test");
    std::strcpy(m.addr.system, "Bench PBX");
    // The user id and password must match those given to the server in setup(), or its login
    // refuses them.
    std::strcpy(m.addr.usr_id, "box200");
    std::strcpy(m.addr.passwd, "secret");
    m.minfo.msg_no = 30;
    m.minfo.attach = 1;
    m.minfo.inbound = 1;
    m.sta.callee = 0x000002AA;
    m.sta.caller = 0x00000119;
    m.date = {27, 12, 26, 6};
    m.time = {1, 2, 3};
    std::strcpy(m.gmt.sign, "+");
    std::strcpy(m.gmt.hh, "09");
    std::strcpy(m.gmt.mm, "30");
    return m;
}

void BM_LegacyHundredMails(benchmark::State &state)
{
    if (!setup()) {
        state.SkipWithError("no mail server (python3-aiosmtpd)");
        return;
    }
    u64 mails = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vm_q.head = 0;
        vm_q.tail = 0;
        const vm_q_msg e = entry();
        for (int i = 0; i < 99; i++)
            voice_message_queue(e);
        state.ResumeTiming();
        // The 100th is queued as the first leaves.
        bool last = false;
        while (vm_q_is_running()) {
            process_email_send();
            // Counts worker steps, whatever their result: 99 entries queued beforehand and one
            // added make 100 when each step takes one entry off.
            mails++;
            if (!last) {
                voice_message_queue(e);
                last = true;
            }
        }
    }
    state.counters["mails_per_s"] = benchmark::Counter(double(mails), benchmark::Counter::kIsRate);
}
// Real time, because the step mostly waits on the server and CPU time would leave that out of the
// rate.
BENCHMARK(BM_LegacyHundredMails)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LegacyBase64Block(benchmark::State &state)
{
    // 15,984 is a multiple of 3, so the block encodes to 21,312 characters without padding.
    std::vector<u8> in(15984);
    for (size_t i = 0; i < in.size(); i++)
        in[i] = u8(i * 31 + 7);
    std::vector<char> out(base64_bin_size(u32(in.size())));
    for (auto _ : state)
        benchmark::DoNotOptimize(Base64_encode_Bin(in.data(), out.data(), u32(in.size()), u32(out.size())));
    // The rate counts input bytes, not the longer base64 text.
    state.SetBytesProcessed(i64(state.iterations()) * i64(in.size()));
}
BENCHMARK(BM_LegacyBase64Block);

} // namespace

BENCHMARK_MAIN();
