// The network of the net tests, made inside the test's own namespaces:
// the board's eth0, wan0 and eth1 are veth ends whose peers live in a second
// network namespace "peer", where the tests open sockets and run servers.
//
//   eth0 10.0.0.1/24  <->  peth0 10.0.0.2/24   (peer also holds 10.0.5.5/32)
//   wan0 10.1.0.1/24  <->  pwan0 10.1.0.2/24
//   eth1 10.2.0.1/24  <->  peth1 10.2.0.2/24
//   peer: 192.168.77.1 on its loopback, reached from the board through 10.0.0.2
#pragma once
#include "board/paths.h"
#include "board/types.h"
#include "tests/tmpdir.h"
#include "tests/unit/starved.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace net_test {

inline u32 ip(const char *text)
{
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

inline int sh(const std::string &cmd) { return std::system(cmd.c_str()); }

inline std::string read_file(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0)
        out.append(b, n);
    pclose(p);
    return out;
}

inline std::string peer(const std::string &cmd) { return run("ip netns exec peer sh -c '" + cmd + "' 2>&1"); }

// Makes the network once per process. False (and the test is skipped) when
// not inside the test namespaces: the tests never touch the machine's own.
inline bool isolated()
{
    const char *iso = std::getenv("VMB_ISOLATED");
    return iso && std::strcmp(iso, "1") == 0;
}

// The board root of the process: a fresh directory, made once and removed
// at exit.
inline const std::string &test_root()
{
    static const std::string root = [] {
        std::string r = test_tmp::make_for_process("vmb-net-");
        for (const char *d : {"/var", "/var/bench", "/home", "/dev", "/etc"})
            mkdir((r + d).c_str(), 0755);
        board_set_root(r);
        return r;
    }();
    return root;
}

// Runs fn with the calling thread in the peer's network namespace; sockets
// made there stay there.
template <class Fn> auto in_peer(Fn fn)
{
    int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    int other = open("/run/netns/peer", O_RDONLY | O_CLOEXEC);
    setns(other, CLONE_NEWNET);
    auto r = fn();
    setns(self, CLONE_NEWNET);
    close(self);
    close(other);
    return r;
}

// The interfaces of a namespace that are operationally up, by name. The
// kernel brings a veth end up in two steps: the end that was up first gets
// its carrier when the other comes up, and until a kernel worker has taken
// that in (later on a loaded machine) it drops what is sent on it without
// an error. The worker's last step makes the end's state UP; until then it
// shows DOWN, or UNKNOWN if the worker has not yet run since the end was
// made.
inline std::vector<std::string> running(bool on_peer)
{
    std::vector<std::string> out;
    std::istringstream lines(on_peer ? peer("ip -o link show") : run("ip -o link show"));
    for (std::string line; std::getline(lines, line);) {
        size_t from = line.find(": "), to = from == std::string::npos ? from : line.find_first_of("@:", from + 2);
        if (to != std::string::npos && line.find(" state UP ") != std::string::npos)
            out.push_back(line.substr(from + 2, to - from - 2));
    }
    return out;
}

// Waits until every end of the three links is up.
inline bool links_running()
{
    auto has = [](const std::vector<std::string> &up, std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (std::find(up.begin(), up.end(), n) == up.end())
                return false;
        return true;
    };
    test_time::Deadline deadline(10000);
    while (!(has(running(false), {"eth0", "wan0", "eth1"}) && has(running(true), {"peth0", "pwan0", "peth1"}))) {
        if (deadline.passed())
            return false;
        usleep(5000);
    }
    return true;
}

inline bool setup()
{
    static int state = 0;
    if (state)
        return state > 0;
    if (!isolated()) {
        state = -1;
        return false;
    }
    test_root();
    const char *script =
        "set -e; mkdir -p /run/netns; mount -t tmpfs none /run/netns; ip netns add peer;"
        "ip link add eth0 type veth peer name peth0 netns peer;"
        "ip link add wan0 type veth peer name pwan0 netns peer;"
        "ip link add eth1 type veth peer name peth1 netns peer;"
        "ip addr add 10.0.0.1/24 dev eth0; ip addr add 10.1.0.1/24 dev wan0; ip addr add 10.2.0.1/24 dev eth1;"
        "for i in eth0 wan0 eth1; do ip link set $i up; done;"
        "ip netns exec peer sh -ec '"
        " ip link set lo up; ip addr add 10.0.0.2/24 dev peth0; ip addr add 10.0.5.5/32 dev peth0;"
        " ip addr add 10.1.0.2/24 dev pwan0; ip addr add 10.2.0.2/24 dev peth1;"
        " ip addr add 192.168.77.1/32 dev lo;"
        " for i in peth0 pwan0 peth1; do ip link set $i up; done'";
    state = sh(script) == 0 && links_running() ? 1 : -1;
    return state > 0;
}

#define NET_SETUP()                                                                   \
    do {                                                                              \
        if (!net_test::isolated())                                                    \
            GTEST_SKIP() << "needs the test namespaces (scripts/isolate)";            \
        ASSERT_TRUE(net_test::setup()) << "network of the test not made";            \
    } while (0)

inline int peer_socket(int domain, int type, int protocol)
{
    return in_peer([&] { return socket(domain, type, protocol); });
}

inline std::string mac_text(const u8 *m)
{
    char b[24];
    std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return b;
}

// MAC of an interface of the board's or of the peer's namespace.
inline void mac_of(const char *ifname, bool on_peer, u8 out[6])
{
    std::string cmd = std::string("ip -o link show ") + ifname;
    std::string text = on_peer ? peer(cmd) : run(cmd);
    unsigned v[6] = {};
    size_t at = text.find("link/ether ");
    if (at != std::string::npos)
        std::sscanf(text.c_str() + at + 11, "%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int i = 0; i < 6; ++i)
        out[i] = u8(v[i]);
}

} // namespace net_test
