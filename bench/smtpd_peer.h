// The mail server of the mail benchmarks (tests/unit/mail/smtpd_peer.py) in
// its own process on a free loopback port.
#pragma once

#include "bench/harness.h"

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct SmtpdPeer {
    pid_t pid = -1;
    int in = -1; // its standard input: it ends when this closes
    unsigned short port = 0;
};

// Starts the server with `options` after its port and output folder; it has
// taken its port once it says "ready".
inline bool smtpd_peer_start(SmtpdPeer &p, const std::string &out, const std::vector<std::string> &options)
{
    p.port = bench_free_port();
    const std::string script = std::string(VMB_SOURCE_DIR) + "/tests/unit/mail/smtpd_peer.py";
    std::vector<std::string> words = {"python3", "-W", "ignore", script, "--port", std::to_string(p.port), "--out", out};
    words.insert(words.end(), options.begin(), options.end());
    // Built before the fork: the child only calls exec.
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int in[2], res[2];
    if (pipe(in) != 0 || pipe(res) != 0)
        return false;
    p.pid = fork();
    if (p.pid == 0) {
        dup2(in[0], 0);
        dup2(res[1], 1);
        execv("/usr/bin/python3", argv.data());
        _exit(127);
    }
    close(in[0]);
    close(res[1]);
    p.in = in[1];
    char line[16] = "";
    const ssize_t n = read(res[0], line, sizeof line - 1);
    close(res[0]);
    return n > 0 && std::strncmp(line, "ready", 5) == 0;
}

inline void smtpd_peer_stop(SmtpdPeer &p)
{
    if (p.in >= 0)
        close(p.in);
    if (p.pid > 0) {
        kill(p.pid, SIGTERM);
        waitpid(p.pid, nullptr, 0);
    }
    p = SmtpdPeer();
}
