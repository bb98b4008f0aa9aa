// sim-dsp: the DSP stand-in as a program for the bench. Commands on stdin:
//   link 0|1       send the Ethernet-link message
//   alert WORD     send an alert indication
//   silent 0|1     stop or resume answering
//   refuse FC ST   refuse a function code (hex) with a status
//   reset          forget channels and pending answers
//   answerlen FC N answers of a function code (hex) carry N (hex) bytes
//   source CH|* pattern|silence|tone HZ|wav FILE [once]
//                  voice of a recording channel (MSP id, decimal) or of all
//   stopstream CH 0|1  stop (1) or resume (0) a channel's streaming
//   nodrain 0|1    withhold the drain indications of played channels
//   noack 0|1      hold back (1) or let go (0) the answers to played frames
//   capture CH|last FILE  what a played channel got, as a mu-law WAV file
//   playlog CH|last FILE  its data commands, frames, lateness and underruns
//   clearcap CH|*  forget what a channel (or every channel) got
//   quit
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "sim/dsp/simdsp.h"

static volatile sig_atomic_t g_term;
static void on_term(int) { g_term = 1; }

static void usage()
{
    std::fprintf(stderr,
                 "usage: sim-dsp --socket PATH [--spu-version TEXT] [--source pattern|tone:HZ|wav:FILE]\n"
                 "               [--playout FRAMES] [--log]\n");
}

int main(int argc, char **argv)
{
    std::string path, source = "pattern";
    std::string spu;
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
    std::string line;
    bool input = true;   // without input (stdin closed) it runs until killed
    std::signal(SIGTERM, on_term);
    std::signal(SIGINT, on_term);
    while (!g_term) {
        fd_set fs;
        FD_ZERO(&fs);
        if (input) FD_SET(0, &fs);
        timeval tv{0, 100000};
        int r = select(input ? 1 : 0, &fs, nullptr, nullptr, &tv);
        if (printLog) {
            auto log = dsp.log();
            for (; printed < log.size(); printed++) {
                const auto &c = log[printed];
                std::printf("cmd ch=%04x idx=%u len=%u class=%u type=%u fc=%04x words=", c.chnl, c.idx, c.len,
                            c.cls, c.type, c.fc);
                // The words the command's length holds, from byte 6 on.
                const size_t n = c.len > 6 ? (c.len - 6u + 1) / 2 : 0;
                for (size_t k = 0; k < n && k < c.words.size(); k++)
                    std::printf("%s%04x", k ? "," : "", c.words[k]);
                std::printf("\n");
            }
            std::fflush(stdout);
        }
        if (r <= 0) continue;
        if (!std::getline(std::cin, line)) {
            input = false;
            continue;
        }
        if (line.rfind("source ", 0) == 0 || line.rfind("stopstream ", 0) == 0) {
            std::istringstream in(line);
            std::string what, chs, kind, arg, opt;
            in >> what >> chs >> kind >> arg >> opt;
            const bool all = chs == "*";
            const unsigned chn = all ? 0 : (unsigned)std::strtoul(chs.c_str(), nullptr, 10);
            if (what == "stopstream") {
                dsp.stop_stream((uint16_t)chn, kind != "0");
                continue;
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
            else dsp.set_channel_source((uint16_t)chn, src, hz, wav, loop);
            continue;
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
                continue;
            }
            const bool ok = what == "capture" ? dsp.write_capture_wav(chn, file) : dsp.write_capture_report(chn, file);
            std::printf("sim-dsp: %s of channel %u %s %s\n", what.c_str(), (unsigned)chn,
                        ok ? "written to" : "not written to", file.c_str());
            std::fflush(stdout);
            continue;
        }
        char cmd[32] = {};
        unsigned a = 0, b = 0;
        int n = std::sscanf(line.c_str(), "%31s %x %x", cmd, &a, &b);
        if (n < 1) continue;
        std::string c = cmd;
        if (c == "quit") break;
        if (c == "link") dsp.send_link(a != 0);
        else if (c == "alert") dsp.send_alert((uint16_t)a);
        else if (c == "silent") dsp.set_silent(a != 0);
        else if (c == "refuse") dsp.set_status((uint16_t)a, (uint16_t)b);
        else if (c == "reset") dsp.reset();
        else if (c == "answerlen") dsp.set_answer_length((uint16_t)a, (uint8_t)b);
        else if (c == "nodrain") dsp.withhold_drain(a != 0);
        else if (c == "noack") dsp.withhold_acks(a != 0);
    }
    dsp.stop();
    return 0;
}
