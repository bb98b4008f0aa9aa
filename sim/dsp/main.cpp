// sim-dsp: the DSP stand-in as a program for the bench. Commands on stdin:
//   link 0|1       send the Ethernet-link message
//   alert WORD [N] send an alert indication (N of them at once, hex)
//   silent 0|1     stop or resume answering
//   refuse FC ST   refuse a function code (hex) with a status
//   reset          forget channels and pending answers
//   answerlen FC N answers of a function code (hex) carry N (hex) bytes
//   source CH|*|next pattern|silence|tone HZ|wav FILE [once]
//                  voice of a recording channel (MSP id, decimal), of all,
//                  or of the next channel switched to recording
//   stopstream CH 0|1  stop (1) or resume (0) a channel's streaming
//   nodrain 0|1    withhold the drain indications of played channels
//   noack 0|1      hold back (1) or let go (0) the answers to played frames
//   capture CH|last FILE  what a played channel got, as a mu-law WAV file
//   playlog CH|last FILE  its data commands, frames, lateness and underruns
//   clearcap CH|*  forget what a channel (or every channel) got
//   vstat CH N V   add V to voice statistic N of channel CH (all decimal)
//   sourceends     how many once-only WAV sources have run out ("ok N"; with
//                  flow control, once their last frame was answered)
//   quit
// With --ctl PATH the same commands also come from connections to a stream
// socket at PATH; each answer ("ok ..." or "error ...", "ok" for a command
// without one) goes back on its own connection.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "sim/dsp/simdsp.h"

static volatile sig_atomic_t g_term;
static void on_term(int) { g_term = 1; }

static void usage()
{
    std::fprintf(stderr,
                 "usage: sim-dsp --socket PATH [--spu-version TEXT] [--source pattern|tone:HZ|wav:FILE]\n"
                 "               [--playout FRAMES] [--log] [--ctl PATH]\n");
}

// One command line; its answer ("" for none). quit is set by "quit".
std::string handle(simdsp::Dsp &dsp, const std::string &line, bool *quit)
{
    std::string reply;
    if (line.rfind("source ", 0) == 0 || line.rfind("stopstream ", 0) == 0) {
        std::istringstream in(line);
        std::string what, chs, kind, arg, opt;
        in >> what >> chs >> kind >> arg >> opt;
        const bool all = chs == "*";
        const unsigned chn = all ? 0 : (unsigned)std::strtoul(chs.c_str(), nullptr, 10);
        if (what == "stopstream") {
            dsp.stop_stream((uint16_t)chn, kind != "0");
            return reply;
        }
        simdsp::Source src = simdsp::Source::Pattern;
        unsigned hz = 1000;
        std::string wav;
        bool loop = true;
        if (kind == "silence") src = simdsp::Source::Silence;
        else if (kind == "tone") {
            src = simdsp::Source::Tone;
            hz = (unsigned)std::strtoul(arg.c_str(), nullptr, 10);
        } else if (kind == "wav") {
            src = simdsp::Source::Wav;
            wav = arg;
            loop = opt != "once";
        }
        if (all) dsp.set_source(src, hz, wav);
        else if (chs == "next") dsp.set_next_source(src, hz, wav, loop);
        else dsp.set_channel_source((uint16_t)chn, src, hz, wav, loop);
        return reply;
    }
    if (line.rfind("capture ", 0) == 0 || line.rfind("playlog ", 0) == 0 || line.rfind("clearcap ", 0) == 0) {
        std::istringstream in(line);
        std::string what, chs, file;
        in >> what >> chs;
        std::getline(in >> std::ws, file);
        const uint16_t chn = chs == "last" ? dsp.last_played()
                             : chs == "*"  ? 0xFFFF
                                           : (uint16_t)std::strtoul(chs.c_str(), nullptr, 10);
        if (what == "clearcap") {
            dsp.clear_capture(chn);
            return reply;
        }
        const bool ok = what == "capture" ? dsp.write_capture_wav(chn, file) : dsp.write_capture_report(chn, file);
        char out[64];
        std::snprintf(out, sizeof out, "sim-dsp: %s of channel %u ", what.c_str(), (unsigned)chn);
        reply = std::string(ok ? "ok " : "error ") + out + (ok ? "written to " : "not written to ") + file;
        return reply;
    }
    if (line.rfind("vstat ", 0) == 0) {
        unsigned chn = 0, idx = 0, v = 0;
        if (std::sscanf(line.c_str(), "vstat %u %u %u", &chn, &idx, &v) == 3)
            dsp.add_voice_stat((uint16_t)chn, idx, v);
        return reply;
    }
    char cmd[32] = {};
    unsigned a = 0, b = 0;
    int n = std::sscanf(line.c_str(), "%31s %x %x", cmd, &a, &b);
    if (n < 1) return reply;
    std::string c = cmd;
    if (c == "sourceends") return "ok " + std::to_string(dsp.sources_ended());
    if (c == "quit") {
        *quit = true;
        return reply;
    }
    if (c == "link") dsp.send_link(a != 0);
    else if (c == "alert")
        for (unsigned k = 0; k < (n >= 3 ? b : 1); k++) dsp.send_alert((uint16_t)a);
    else if (c == "silent") dsp.set_silent(a != 0);
    else if (c == "refuse") dsp.set_status((uint16_t)a, (uint16_t)b);
    else if (c == "reset") dsp.reset();
    else if (c == "answerlen") dsp.set_answer_length((uint16_t)a, (uint8_t)b);
    else if (c == "nodrain") dsp.withhold_drain(a != 0);
    else if (c == "noack") dsp.withhold_acks(a != 0);
    return reply;
}

int main(int argc, char **argv)
{
    std::string path, source = "pattern";
    std::string spu, ctl;
    unsigned playout = 3;
    bool printLog = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--socket") path = next();
        else if (a == "--spu-version") spu = next();
        else if (a == "--source") source = next();
        else if (a == "--playout") playout = (unsigned)std::strtoul(next().c_str(), nullptr, 10);
        else if (a == "--log") printLog = true;
        else if (a == "--ctl") ctl = next();
        else {
            usage();
            return 2;
        }
    }
    if (path.empty()) {
        const char *env = std::getenv("VMB_DSP_SOCKET");
        if (env) path = env;
    }
    if (path.empty()) {
        usage();
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    simdsp::Dsp dsp;
    if (!spu.empty()) dsp.set_spu_version(spu);
    if (source.rfind("tone:", 0) == 0) dsp.set_source(simdsp::Source::Tone, (unsigned)std::atoi(source.c_str() + 5));
    else if (source.rfind("wav:", 0) == 0) dsp.set_source(simdsp::Source::Wav, 0, source.substr(4));
    dsp.set_playout_depth(playout);
    if (!dsp.start(path)) {
        std::fprintf(stderr, "sim-dsp: cannot listen on %s\n", path.c_str());
        return 1;
    }
    std::fprintf(stdout, "sim-dsp: listening on %s\n", path.c_str());
    std::fflush(stdout);
    size_t printed = 0;
    std::string inbuf;   // stdin bytes not yet handled
    bool input = true;   // without input (stdin closed) it runs until killed
    std::signal(SIGTERM, on_term);
    std::signal(SIGINT, on_term);
    int lfd = -1;
    if (!ctl.empty()) {
        lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (lfd < 0 || ctl.size() >= sizeof sa.sun_path) {
            std::fprintf(stderr, "sim-dsp: cannot listen on %s\n", ctl.c_str());
            return 1;
        }
        std::memcpy(sa.sun_path, ctl.c_str(), ctl.size() + 1);
        unlink(ctl.c_str());
        if (bind(lfd, (sockaddr *)&sa, sizeof sa) != 0 || listen(lfd, 8) != 0) {
            std::fprintf(stderr, "sim-dsp: cannot listen on %s\n", ctl.c_str());
            return 1;
        }
    }
    struct Conn {
        int fd;
        std::string buf;
    };
    std::vector<Conn> conns;
    bool quit = false;
    while (!g_term && !quit) {
        std::vector<pollfd> pf;
        if (input) pf.push_back({0, POLLIN, 0});
        if (lfd >= 0) pf.push_back({lfd, POLLIN, 0});
        for (const Conn &c : conns) pf.push_back({c.fd, POLLIN, 0});
        // The log is printed every 100 ms when asked for; else the wait
        // lasts until a command comes.
        const int r = poll(pf.data(), pf.size(), printLog ? 100 : -1);
        if (printLog) {
            auto log = dsp.log();
            for (; printed < log.size(); printed++) {
                const auto &c = log[printed];
                std::printf("cmd ch=%04x idx=%u len=%u class=%u type=%u fc=%04x words=", c.chnl, c.idx, c.len,
                            c.cls, c.type, c.fc);
                // Every word the command carries, from byte 6 on, also those
                // past its declared length.
                for (size_t k = 0; k < c.words.size(); k++)
                    std::printf("%s%04x", k ? "," : "", c.words[k]);
                std::printf("\n");
            }
            std::fflush(stdout);
        }
        if (r <= 0) continue;
        size_t at = 0;
        // Every whole line read is handled now: lines left in a stream
        // buffer would wait for the next input, which may never come.
        if (input && pf[at++].revents) {
            char tmp[4096];
            const ssize_t n = read(0, tmp, sizeof tmp);
            if (n > 0) inbuf.append(tmp, (size_t)n);
            else if (n == 0 || errno != EINTR) {
                input = false;
                if (!inbuf.empty()) inbuf += '\n';
            }
            size_t nl;
            while (!quit && (nl = inbuf.find('\n')) != std::string::npos) {
                const std::string l = inbuf.substr(0, nl);
                inbuf.erase(0, nl + 1);
                const std::string reply = handle(dsp, l, &quit);
                if (!reply.empty()) {
                    std::printf("%s\n", reply.c_str());
                    std::fflush(stdout);
                }
            }
        }
        if (lfd >= 0 && pf[at++].revents & POLLIN) {
            const int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) conns.push_back({c, ""});
        }
        // Connections in the order polled (new ones wait for the next round).
        std::vector<Conn> keep;
        for (size_t k = 0; k < conns.size(); k++) {
            Conn &c = conns[k];
            const bool ready = at + k < pf.size() && pf[at + k].fd == c.fd && pf[at + k].revents;
            bool open = true;
            if (ready) {
                char tmp[4096];
                const ssize_t n = recv(c.fd, tmp, sizeof tmp, MSG_DONTWAIT);
                if (n <= 0) open = false;
                else c.buf.append(tmp, (size_t)n);
                size_t nl;
                while (open && (nl = c.buf.find('\n')) != std::string::npos) {
                    std::string l = c.buf.substr(0, nl);
                    c.buf.erase(0, nl + 1);
                    if (!l.empty() && l.back() == '\r') l.pop_back();
                    bool q = false;   // a connection's quit ends the connection only
                    std::string reply = handle(dsp, l, &q);
                    if (q) {
                        open = false;
                        break;
                    }
                    reply = (reply.empty() ? std::string("ok") : reply) + "\n";
                    (void)!send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
            if (open) keep.push_back(std::move(c));
            else close(c.fd);
        }
        conns.swap(keep);
    }
    for (const Conn &c : conns) close(c.fd);
    if (lfd >= 0) {
        close(lfd);
        unlink(ctl.c_str());
    }
    dsp.stop();
    return 0;
}
