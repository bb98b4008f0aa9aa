// sim-kest: the call server's end of the board's packet link, driven line by
// line on standard input. Every packet received is printed on standard
// output as one line of JSON with the time it arrived.
//
//   sim-kest --local 10.0.0.2:5588 --board 10.0.0.10:5588 [--seed N]
//
// Commands:
//   order HEX            reliable order (MPPP command) with that payload;
//                        answers "ok seq N t_ms T" (T: when it went out)
//   uorder HEX           the same, unreliable
//   send TYPE FLAGS HEX  a packet of that message type and flags (hex)
//   raw HEX              bytes as they stand
//   faults K=V ...       drop_tx, drop_rx (shares), withhold_acks, retransmit,
//                        max_tries, corrupt_checksum, corrupt_mac, repeat (counts),
//                        reorder, nak (0/1)
//   wait TYPE MS         wait for a packet of that message type (hex)
//   idle MS              wait until no own reliable packet is outstanding
//   clear                forget what was received
//   quit
// Answers start with "ok" or "error".
#include "sim/kest/kest.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::mutex g_out;

void say(const std::string &s)
{
    std::lock_guard<std::mutex> g(g_out);
    std::fputs(s.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hex(const std::vector<std::uint8_t> &v)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (auto b : v) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

bool unhex(const std::string &s, std::vector<std::uint8_t> *out)
{
    if (s.size() % 2)
        return false;
    out->clear();
    for (std::size_t i = 0; i < s.size(); i += 2) {
        char *end;
        std::string byte = s.substr(i, 2);
        long v = std::strtol(byte.c_str(), &end, 16);
        if (*end)
            return false;
        out->push_back((std::uint8_t)v);
    }
    return true;
}

bool split_addr(const std::string &s, std::string *ip, std::uint16_t *port)
{
    auto c = s.find(':');
    if (c == std::string::npos)
        return false;
    *ip = s.substr(0, c);
    *port = (std::uint16_t)std::atoi(s.c_str() + c + 1);
    return true;
}

std::string json(const kest::Packet &p)
{
    char head[320];
    std::snprintf(head, sizeof head,
                  "{\"t_ms\":%.3f,\"src\":\"%s:%u\",\"tos\":%u,\"version\":%u,\"sndr\":\"0x%02x\",\"type\":\"0x%02x\","
                  "\"flags\":\"0x%02x\",\"len\":%u,\"seq\":%u,\"ref\":%u,\"valid\":%s,\"dup\":%s,\"dropped\":%s,",
                  p.t_us / 1000.0, kest::ipv4_text(p.src_ip).c_str(), p.src_port, p.tos, p.version, p.sndr, p.type,
                  p.flags, p.len, p.seq, p.ref, p.valid() ? "true" : "false", p.dup ? "true" : "false",
                  p.dropped ? "true" : "false");
    return std::string(head) + "\"payload\":\"" + hex(p.payload) + "\"}";
}

} // namespace

int main(int argc, char **argv)
{
    std::string local = "127.0.0.2:5588", board = "127.0.0.1:5588";
    std::uint32_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--local"))
            local = argv[i + 1];
        else if (!std::strcmp(argv[i], "--board"))
            board = argv[i + 1];
        else if (!std::strcmp(argv[i], "--seed"))
            seed = (std::uint32_t)std::strtoul(argv[i + 1], nullptr, 0);
    }
    std::string lip, bip;
    std::uint16_t lport, bport;
    if (!split_addr(local, &lip, &lport) || !split_addr(board, &bip, &bport)) {
        std::fprintf(stderr, "sim-kest: addresses are IP:PORT\n");
        return 2;
    }
    kest::Link link(lip, lport, bip, bport, seed);
    if (!link.ok()) {
        std::fprintf(stderr, "sim-kest: cannot bind %s\n", local.c_str());
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread printer([&] {
        std::size_t shown = 0;
        while (!stop) {
            auto rx = link.received();
            if (rx.size() < shown)
                shown = 0;
            for (; shown < rx.size(); shown++)
                say(json(rx[shown]));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    say("ok ready " + kest::ipv4_text(link.ip()) + ":" + std::to_string(link.port()));

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        std::vector<std::uint8_t> bytes;
        if (cmd == "order" || cmd == "uorder") {
            std::string h;
            in >> h;
            if (!unhex(h, &bytes)) {
                say("error hex");
                continue;
            }
            std::int64_t t = link.now_us();
            std::uint16_t seq = link.send_order(bytes, cmd == "order");
            char tail[48];
            std::snprintf(tail, sizeof tail, " t_ms %.3f", t / 1000.0);
            say("ok seq " + std::to_string(seq) + tail);
        } else if (cmd == "send") {
            std::string t, f, h;
            in >> t >> f >> h;
            if (!unhex(h, &bytes)) {
                say("error hex");
                continue;
            }
            say("ok seq " + std::to_string(link.send((std::uint8_t)std::strtoul(t.c_str(), nullptr, 16),
                                                     (std::uint8_t)std::strtoul(f.c_str(), nullptr, 16), bytes)));
        } else if (cmd == "raw") {
            std::string h;
            in >> h;
            if (!unhex(h, &bytes)) {
                say("error hex");
                continue;
            }
            link.send_raw(bytes);
            say("ok");
        } else if (cmd == "faults") {
            kest::Faults f = link.faults();
            std::string kv;
            bool good = true;
            while (in >> kv) {
                auto eq = kv.find('=');
                if (eq == std::string::npos) {
                    good = false;
                    break;
                }
                std::string k = kv.substr(0, eq);
                double v = std::atof(kv.c_str() + eq + 1);
                if (k == "drop_tx") f.drop_tx = v;
                else if (k == "drop_rx") f.drop_rx = v;
                else if (k == "withhold_acks") f.withhold_acks = v != 0;
                else if (k == "retransmit") f.retransmit = v != 0;
                else if (k == "max_tries") f.max_tries = (int)v;
                else if (k == "corrupt_checksum") f.corrupt_checksum_next = (int)v;
                else if (k == "corrupt_mac") f.corrupt_mac_next = (int)v;
                else if (k == "repeat") f.repeat_next = (int)v;
                else if (k == "reorder") f.reorder_next = v != 0;
                else if (k == "nak") f.nak_next = v != 0;
                else good = false;
            }
            if (good)
                link.set_faults(f);
            say(good ? "ok" : "error faults");
        } else if (cmd == "wait") {
            std::string t;
            int ms = 1000;
            in >> t >> ms;
            std::uint8_t type = (std::uint8_t)std::strtoul(t.c_str(), nullptr, 16);
            kest::Packet p;
            if (link.wait_for([type](const kest::Packet &q) { return q.type == type; }, ms, &p))
                say("ok " + json(p));
            else
                say("error timeout");
        } else if (cmd == "idle") {
            int ms = 1000;
            in >> ms;
            say(link.wait_idle(ms) ? "ok" : "error timeout");
        } else if (cmd == "clear") {
            link.clear();
            say("ok");
        } else if (cmd == "quit") {
            break;
        } else if (!cmd.empty()) {
            say("error unknown command");
        }
    }
    stop = true;
    printer.join();
    return 0;
}
