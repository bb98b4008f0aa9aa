// Peers and helpers of the mail tests that hold no queue entry: message
// files in the 132-byte header layout, a scripted SMTP peer in a thread
// (error paths, exact bytes) and a real mail server (aiosmtpd) with
// certificates that openssl makes per test.
#pragma once
#include "board/types.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mail_test {


using Bytes = std::vector<u8>;

// A file that can't be opened gives an empty string, since the iterators are then at their end at
// once.
inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Replaces the file's contents byte for byte. The directory must exist: a failed open or write
// isn't reported.
inline void spill(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
}

inline int sh(const std::string &cmd)
{
    const int r = std::system(cmd.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// The 132-byte user-message header with the fields the mail path reads.
inline std::string usr_header(const char *callee, const char *preamble, u8 flag = 0)
{
    // The zero filling ends the short texts: callee takes at most bytes 0 to 5 and preamble bytes
    // 44 to 83, and nothing writes the byte after either field.
    std::string h(132, '\0');
    std::memcpy(&h[0], callee, std::min<size_t>(6, std::strlen(callee)));
    std::memcpy(&h[44], preamble, std::min<size_t>(40, std::strlen(preamble)));
    for (int i = 88; i < 131; i++)
        h[size_t(i)] = char(0xA0 + i % 7);   // bytes the mail must carry as they are
    h[131] = char(flag);
    return h;
}

// Voice bytes that show their own position.
inline std::string voice(size_t n, u8 seed)
{
    // Seed 1 gives 1, 8, 15 and so on. As 7 is odd, 256 bytes in a row hold each value once before
    // the pattern repeats, and a CR is followed by 20, never by LF.
    std::string v(n, '\0');
    for (size_t i = 0; i < n; i++)
        v[i] = char((i * 7 + seed) & 0xFF);
    return v;
}

// A peer that speaks SMTP from a script: the greeting, a reply per command
// verb ("DROP" closes the connection), the reply to the end of data, and
// what it does during the data. Replies may go out one byte per segment.
// Every line it receives is kept, and the data as received.
class ScriptedPeer {
public:
    // The script has to be set before start(), since the serving thread reads these fields without
    // the mutex.
    std::string greeting = "220 peer ready\r\n";
    // Looked up by the text before the first space, in exact case. A verb missing here gets "500
    // what"; an empty reply keeps the peer silent.
    std::map<std::string, std::string> replies = {
        {"EHLO", "250-peer\r\n250 AUTH LOGIN PLAIN\r\n"}, {"MAIL", "250 ok\r\n"}, {"RCPT", "250 ok\r\n"},
        {"DATA", "354 go\r\n"},  {"QUIT", "221 bye\r\n"},  {"AUTH", "235 ok\r\n"}};
    std::string end_of_data = "250 queued\r\n";
    // Counts the data of all sessions together, as data_ isn't cleared between them. A negative
    // value turns it off.
    long drop_after_data_bytes = -1;   // closes once this much data came
    bool bytewise = false;             // one byte per segment
    bool silent_end = false;           // says nothing after the data

    explicit ScriptedPeer(u16 port) : port_(port) {}
    ~ScriptedPeer() { stop(); }

    // Listens before the thread starts, so a client can connect as soon as this returns, even
    // before the first accept().
    void start()
    {
        lsock_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // Tests open one peer after another on the same port; without this, bind() could fail
        // while old connections linger in TIME_WAIT.
        setsockopt(lsock_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(lsock_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(lsock_, 4) != 0)
            std::abort();
        thread_ = std::thread([this] { serve(); });
    }

    // shutdown() wakes the thread out of accept(), which then fails and ends serve(). A running
    // session isn't cut: join waits for its end, so the client must hang up or the script close
    // it. A second call does nothing.
    void stop()
    {
        if (lsock_ >= 0) {
            shutdown(lsock_, SHUT_RDWR);
            close(lsock_);
            lsock_ = -1;
        }
        if (thread_.joinable())
            thread_.join();
    }

    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> g(mu_);
        return lines_;
    }

    std::string data()
    {
        std::lock_guard<std::mutex> g(mu_);
        return data_;
    }

    int sessions()
    {
        std::lock_guard<std::mutex> g(mu_);
        return sessions_;
    }

    // Matches the start of a line, so "MAIL" finds "MAIL FROM:". Mail data isn't searched, as it
    // goes to data_.
    bool saw(const std::string &verb)
    {
        for (const std::string &l : lines())
            if (l.compare(0, verb.size(), verb) == 0)
                return true;
        return false;
    }

private:
    u16 port_;
    int lsock_ = -1;
    std::thread thread_;
    // Guards lines_, data_ and sessions_, which the serving thread writes while a test may read
    // them.
    std::mutex mu_;
    std::vector<std::string> lines_;
    std::string data_;
    int sessions_ = 0;

    bool say(int fd, const std::string &text)
    {
        if (!bytewise)
            return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
        // No delay and a 2 ms pause keep the bytes from being joined, so the client must put the
        // reply together itself; the 8 bytes of "250 ok" with its line end take at least 16 ms.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (char c : text) {
            if (send(fd, &c, 1, MSG_NOSIGNAL) != 1)
                return false;
            usleep(2000);
        }
        return true;
    }

    // One session after the other until stop().
    void serve()
    {
        for (;;) {
            const int fd = accept(lsock_, nullptr, nullptr);
            if (fd < 0)
                return;
            session(fd);
            // Counted only after the close, so the number is complete once stop() has joined the
            // thread.
            close(fd);
            std::lock_guard<std::mutex> g(mu_);
            sessions_++;
        }
    }

    // Reads command lines or mail data, as in_data says. The inner loop works off what one recv()
    // brought until it needs more, so several commands in one segment are all answered.
    void session(int fd)
    {
        if (!say(fd, greeting))
            return;
        std::string in;
        bool in_data = false;
        char buf[4096];
        for (;;) {
            const ssize_t r = recv(fd, buf, sizeof buf, 0);
            if (r <= 0)
                return;
            in.append(buf, size_t(r));
            for (;;) {
                if (in_data) {
                    {
                        // The lock ends with this block because data() below takes the same mutex,
                        // which one thread can't lock twice.
                        std::lock_guard<std::mutex> g(mu_);
                        data_ += in;
                        if (drop_after_data_bytes >= 0 && long(data_.size()) >= drop_after_data_bytes)
                            return;
                    }
                    in.clear();
                    std::string d = data();
                    // Looks at the end of all data so far, so an end mark split over two segments
                    // is still found.
                    if (d.size() >= 5 && d.compare(d.size() - 5, 5, "\r\n.\r\n") == 0) {
                        in_data = false;
                        if (silent_end)
                            continue;
                        if (!say(fd, end_of_data))
                            return;
                    }
                    break;
                }
                const size_t eol = in.find("\r\n");
                if (eol == std::string::npos)
                    break;
                const std::string line = in.substr(0, eol);
                in.erase(0, eol + 2);
                {
                    std::lock_guard<std::mutex> g(mu_);
                    lines_.push_back(line);
                }
                const std::string verb = line.substr(0, line.find(' '));
                auto it = replies.find(verb);
                const std::string reply = it == replies.end() ? "500 what\r\n" : it->second;
                if (reply == "DROP")
                    return;
                if (!reply.empty() && !say(fd, reply))
                    return;
                // A script that refuses DATA leaves the peer reading commands.
                if (verb == "DATA" && reply.compare(0, 3, "354") == 0)
                    in_data = true;
            }
        }
    }
};

// Test certificates: a trusted authority, a server certificate for
// 127.0.0.1 and one for another address, and a server certificate from
// an authority the board does not trust.
struct Certs {
    std::string dir;
    explicit Certs(const std::string &d) : dir(d)
    {
        const std::string q = " >/dev/null 2>&1";
        auto ca = [&](const std::string &n) {
            return sh("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + dir + "/" + n + ".key -out " + dir +
                      "/" + n + ".pem -days 2 -subj /CN=" + n + q) == 0;
        };
        // Signs with the issuer's .pem and .key files, so the ca() call for that issuer has to
        // come first.
        auto leaf = [&](const std::string &n, const std::string &issuer, const std::string &san) {
            spill(dir + "/" + n + ".ext", "subjectAltName=" + san + "\n");
            return sh("openssl req -newkey rsa:2048 -nodes -keyout " + dir + "/" + n + ".key -out " + dir + "/" + n +
                      ".csr -subj /CN=" + n + q) == 0 &&
                   sh("openssl x509 -req -in " + dir + "/" + n + ".csr -CA " + dir + "/" + issuer + ".pem -CAkey " +
                      dir + "/" + issuer + ".key -CAcreateserial -days 2 -out " + dir + "/" + n + ".pem -extfile " +
                      dir + "/" + n + ".ext" + q) == 0;
        };
        // "elsewhere" has the right issuer but another address, "unknown" the right address but
        // the other issuer, so each has one thing wrong. The first failure stops the chain and
        // leaves ok false.
        ok = ca("ca") && ca("stranger") && leaf("peer", "ca", "IP:127.0.0.1") &&
             leaf("elsewhere", "ca", "IP:10.9.8.7") && leaf("unknown", "stranger", "IP:127.0.0.1");
    }
    bool ok = false;
    std::string cert(const std::string &n) const { return dir + "/" + n + ".pem"; }
    std::string key(const std::string &n) const { return dir + "/" + n + ".key"; }
};

// The real mail server of the tests, in its own process; ends with the
// object.
class Smtpd {
public:
    // Blocks until the child has printed a line or closed its output; ready() is true only if that
    // line begins with "ready".
    Smtpd(u16 port, const std::string &out, const std::vector<std::string> &args) : port_(port), out_(out)
    {
        int in[2], res[2];
        if (pipe(in) != 0 || pipe(res) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(res[1], 1);
            // If the child kept this write end, its stdin would not reach end of file when the
            // parent closes stdin_.
            close(in[1]);
            close(res[0]);
            std::vector<std::string> argv = {"/usr/bin/python3", "-W", "ignore",
                                             std::string(VMB_SOURCE_DIR) + "/tests/unit/mail/smtpd_peer.py",
                                             "--port", std::to_string(port), "--out", out};
            argv.insert(argv.end(), args.begin(), args.end());
            std::vector<char *> cargv;
            // The pointers lead into the strings of argv, which must not change after this loop.
            for (std::string &s : argv)
                cargv.push_back(s.data());
            cargv.push_back(nullptr);
            execv(cargv[0], cargv.data());
            _exit(127);
        }
        close(in[0]);
        // With this end closed, a child that dies early makes fgets() return instead of wait.
        close(res[1]);
        stdin_ = in[1];
        FILE *f = fdopen(res[0], "r");
        char line[64] = "";
        ready_ = f && std::fgets(line, sizeof line, f) && std::strncmp(line, "ready", 5) == 0;
        if (f)
            std::fclose(f);
    }
    ~Smtpd()
    {
        if (stdin_ >= 0)
            close(stdin_);
        if (pid_ > 0) {
            int st;
            // waitpid() gives 0 while the child runs, so it has 200 times 10 ms, about 2 s, to end
            // after its stdin was closed.
            for (int i = 0; i < 200 && waitpid(pid_, &st, WNOHANG) == 0; i++)
                usleep(10000);
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
    }
    bool ready() const { return ready_; }
    std::string mail(int n) const { return slurp(out_ + "/mail-" + std::to_string(n) + ".eml"); }
    std::string envelope(int n) const { return slurp(out_ + "/mail-" + std::to_string(n) + ".json"); }

private:
    u16 port_;
    std::string out_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool ready_ = false;
};

} // namespace mail_test
