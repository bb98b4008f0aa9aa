// sim-kest: the call server's end of the board's packet link, driven line by
// line on standard input. Every packet received is printed on standard
// output as one line of JSON with the time it arrived.
//
//   sim-kest --local 10.0.0.2:5588 --board 10.0.0.10:5588 [--seed N]
//            [--auto [--poll-ms MS]] [--ctl PATH]
//
// --auto: the call server at work (for the bench's make run): it answers
// each registration of the board with a call-id set naming itself, takes
// the status answer, ends the registration with 0x21, polls the board and
// answers its polls, and starts again whenever the board registers anew.
// Each step is a line on standard output (the packets are not printed).
// --ctl PATH: the same commands also from connections to a stream socket
// at PATH, each answered on its own connection; "watch" there streams the
// received packets to that connection from then on.
//
// Commands:
//   order HEX            reliable order (MPPP command) with that payload;
//                        answers "ok seq N t_ms T" (T: when it went out)
//   uorder HEX           the same, unreliable
//   send TYPE FLAGS HEX  a packet of that message type and flags (hex)
//   raw HEX              bytes as they stand
//   flood N MS SHARE     N datagrams evenly over MS ms: SHARE (0..1) of them
//                        sealed reliable play orders for unknown call ids,
//                        the rest random bytes; answers when all are out
//   faults K=V ...       drop_tx, drop_rx (shares), withhold_acks, retransmit,
//                        max_tries, corrupt_checksum, corrupt_mac, repeat (counts),
//                        reorder, nak (0/1)
//   wait TYPE MS         wait for a packet of that message type (hex)
//   idle MS              wait until no own reliable packet is outstanding
//   clear                forget what was received
//   quit
// Answers start with "ok" or "error".
#include "sim/kest/kest.h"
#include "sim/kest/auto.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <cerrno>
#include <memory>
#include <unistd.h>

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

// One command line; false for "quit".
bool command(kest::Link &link, const std::string &line, const std::function<void(const std::string &)> &say)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::vector<std::uint8_t> bytes;
    if (cmd == "order" || cmd == "uorder") {
        std::string h;
        in >> h;
        if (!unhex(h, &bytes)) {
            say("error hex");
            return true;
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
            return true;
        }
        say("ok seq " + std::to_string(link.send((std::uint8_t)std::strtoul(t.c_str(), nullptr, 16),
                                                 (std::uint8_t)std::strtoul(f.c_str(), nullptr, 16), bytes)));
    } else if (cmd == "raw") {
        std::string h;
        in >> h;
        if (!unhex(h, &bytes)) {
            say("error hex");
            return true;
        }
        link.send_raw(bytes);
        say("ok");
    } else if (cmd == "flood") {
        std::uint32_t count = 0, ms = 0;
        double share = 0;
        if (!(in >> count >> ms >> share) || share < 0 || share > 1) {
            say("error flood");
            return true;
        }
        link.flood(count, ms, share);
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
        return false;
    } else if (!cmd.empty()) {
        say("error unknown command");
    }
    return true;
}

} // namespace

namespace {

// A connection to the control socket: commands in, answers (and, once it
// asked for them, the received packets) out.
struct Conn {
    int fd;
    std::mutex mu;
    std::atomic<bool> watch{false};
    explicit Conn(int f) : fd(f) {}
    void send_line(const std::string &s)
    {
        std::lock_guard<std::mutex> g(mu);
        if (fd < 0) return;
        const std::string t = s + "\n";
        if (::send(fd, t.data(), t.size(), MSG_NOSIGNAL) < 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    void close_fd()
    {
        std::lock_guard<std::mutex> g(mu);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

class Control {
public:
    Control(kest::Link &link) : link_(link) {}
    bool start(const std::string &path)
    {
        lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (lfd_ < 0 || path.size() >= sizeof sa.sun_path) return false;
        std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
        ::unlink(path.c_str());
        if (::bind(lfd_, (sockaddr *)&sa, sizeof sa) != 0 || ::listen(lfd_, 8) != 0) return false;
        path_ = path;
        accepter_ = std::thread([this] { accept_loop(); });
        return true;
    }
    void stop()
    {
        if (lfd_ >= 0) ::shutdown(lfd_, SHUT_RDWR);
        if (accepter_.joinable()) accepter_.join();
        std::vector<std::thread> ts;
        {
            std::lock_guard<std::mutex> g(mu_);
            for (auto &c : conns_) {
                std::lock_guard<std::mutex> cg(c->mu);
                if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
            }
            ts.swap(threads_);
        }
        for (auto &t : ts) t.join();
        if (lfd_ >= 0) ::close(lfd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // A received packet for the connections that watch.
    void packet(const std::string &line)
    {
        std::lock_guard<std::mutex> g(mu_);
        for (auto &c : conns_)
            if (c->watch) c->send_line(line);
    }

private:
    void accept_loop()
    {
        for (;;) {
            const int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            auto c = std::make_shared<Conn>(fd);
            std::lock_guard<std::mutex> g(mu_);
            conns_.push_back(c);
            threads_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(const std::shared_ptr<Conn> &c)
    {
        std::string buf;
        char tmp[4096];
        bool go = true;
        while (go) {
            const ssize_t n = ::recv(c->fd, tmp, sizeof tmp, 0);
            if (n <= 0) break;
            buf.append(tmp, (size_t)n);
            std::size_t nl;
            while (go && (nl = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, nl);
                buf.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line == "watch") {
                    c->watch = true;
                    c->send_line("ok");
                } else if (line == "quit") {
                    go = false;   // ends this connection, not the program
                } else {
                    command(link_, line, [&](const std::string &s) { c->send_line(s); });
                }
            }
        }
        std::lock_guard<std::mutex> g(mu_);
        for (std::size_t i = 0; i < conns_.size(); i++)
            if (conns_[i] == c) conns_.erase(conns_.begin() + (long)i);
        c->close_fd();
    }

    kest::Link &link_;
    int lfd_ = -1;
    std::string path_;
    std::thread accepter_;
    std::mutex mu_;
    std::vector<std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> threads_;
};

} // namespace

int main(int argc, char **argv)
{
    std::string local = "127.0.0.2:5588", board = "127.0.0.1:5588", ctl;
    std::uint32_t seed = 1;
    bool autoMode = false;
    int pollMs = kest::kAutoPollMs;
    for (int i = 1; i < argc; i++) {
        const bool more = i + 1 < argc;
        if (!std::strcmp(argv[i], "--auto"))
            autoMode = true;
        else if (!std::strcmp(argv[i], "--local") && more)
            local = argv[++i];
        else if (!std::strcmp(argv[i], "--board") && more)
            board = argv[++i];
        else if (!std::strcmp(argv[i], "--seed") && more)
            seed = (std::uint32_t)std::strtoul(argv[++i], nullptr, 0);
        else if (!std::strcmp(argv[i], "--ctl") && more)
            ctl = argv[++i];
        else if (!std::strcmp(argv[i], "--poll-ms") && more)
            pollMs = std::atoi(argv[++i]);
    }
    // The bench's tests shorten the poll without changing the bench's form.
    if (const char *env = std::getenv("VMB_KEST_POLL_MS"))
        if (pollMs == kest::kAutoPollMs && std::atoi(env) > 0)
            pollMs = std::atoi(env);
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
    Control control(link);
    if (!ctl.empty() && !control.start(ctl)) {
        std::fprintf(stderr, "sim-kest: cannot listen on %s\n", ctl.c_str());
        return 1;
    }
    std::atomic<bool> stop{false};
    std::thread printer([&] {
        std::size_t from = 0;
        kest::Packet p;
        while (!stop) {
            if (!link.next(&from, &p, 200))
                continue;
            const std::string line = json(p);
            if (!autoMode)
                say(line);
            control.packet(line);
        }
    });
    std::thread server;
    if (autoMode)
        server = std::thread([&] { kest::run_auto(link, stop, say, pollMs > 0 ? pollMs : kest::kAutoPollMs); });
    say("ok ready " + kest::ipv4_text(link.ip()) + ":" + std::to_string(link.port()));

    std::string line;
    while (std::getline(std::cin, line))
        if (!command(link, line, say))
            break;
    if (autoMode && std::cin.eof()) {
        // Without input it serves until it is ended.
        while (true)
            pause();
    }
    stop = true;
    printer.join();
    if (server.joinable())
        server.join();
    control.stop();
    return 0;
}
