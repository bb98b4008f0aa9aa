// Shared pieces of the agent's tests: a veth pair "eth0" - "peer0" in the
// test's own network namespace, a raw LLDP socket on the peers' end, a
// board root with its configuration store, and frames written by hand.
#pragma once
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tmpdir.h"
#include "board/paths.h"
#include "board/types.h"
#include "runtime/config.h"

namespace lldp_test {

using Bytes = std::vector<u8>;

constexpr u8 kBoardMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr u8 kBoardIp[4] = {10, 1, 2, 3};

inline void sh(const std::string &cmd)
{
    ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
}

// eth0 (the board's side) and peer0, both up; eth0 with the board's MAC
// and, when given, an IPv4 address.
struct Veth {
    explicit Veth(bool withAddress = true, int mtu = 1500)
    {
        sh("ip link add name eth0 type veth peer name peer0");
        sh("ip link set eth0 address 02:00:00:00:00:01 mtu " + std::to_string(mtu));
        sh("ip link set peer0 mtu " + std::to_string(mtu));
        if (withAddress) sh("ip addr add 10.1.2.3/24 dev eth0");
        sh("ip link set eth0 up");
        sh("ip link set peer0 up");
        index = if_nametoindex("eth0");
    }
    ~Veth() { std::system("ip link del eth0 >/dev/null 2>&1"); }
    u32 index = 0;
};

// A raw socket on peer0 that sees the board's LLDPDUs and sends frames to it.
struct Peer {
    int fd = -1;
    Peer()
    {
        fd = socket(AF_PACKET, SOCK_RAW, htons(0x88CC));
        sockaddr_ll sll{};
        sll.sll_family = AF_PACKET;
        sll.sll_protocol = htons(0x88CC);
        sll.sll_ifindex = static_cast<int>(if_nametoindex("peer0"));
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof sll) != 0) std::abort();
    }
    ~Peer() { close(fd); }
    // The next frame within ms, or nothing.
    Bytes next(int ms)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return {};
        u8 buf[2048];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        return n > 0 ? Bytes(buf, buf + n) : Bytes{};
    }
    void send(const Bytes &frame) { ASSERT_EQ(::send(fd, frame.data(), frame.size(), 0), ssize_t(frame.size())); }
};

// A temporary board root with the configuration store, removed at the end.
struct Root {
    std::string dir;
    Root()
    {
        dir = test_tmp::make("vmb-lldp-");
        if (dir.empty()) std::abort();
        std::filesystem::create_directories(dir + "/home");
        std::filesystem::create_directories(dir + "/var/run");
        board_set_root(dir);
        ConfigParamInit();
    }
    ~Root()
    {
        test_tmp::remove(dir);
    }
    static std::string get(const char *key)
    {
        char v[128] = {};
        return ConfigGetParam(key, v, sizeof v) == CONFIG_OK ? std::string(v) : std::string("<absent>");
    }
};

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

// The TLVs of a frame from offset 14 on: (header bytes + information) each.
inline std::vector<Bytes> tlvs_of(const Bytes &frame)
{
    std::vector<Bytes> out;
    size_t o = 14;
    while (o + 2 <= frame.size()) {
        const size_t len = (frame[o] & 1) << 8 | frame[o + 1];
        if (o + 2 + len > frame.size()) break;
        out.emplace_back(frame.begin() + o, frame.begin() + o + 2 + len);
        if (frame[o] == 0 && frame[o + 1] == 0) break;
        o += 2 + len;
    }
    return out;
}

} // namespace lldp_test

#include "runtime/lineif.h"
#include "tests/unit/printed.h"

namespace lldp_test {

// LLDPDUs written by hand: header to dst, from a neighbour's MAC.
inline Bytes tlv(u8 type, const Bytes &info)
{
    Bytes out{u8(type << 1 | (info.size() >> 8 & 1)), u8(info.size())};
    out.insert(out.end(), info.begin(), info.end());
    return out;
}
inline Bytes chassis_mac(u8 last) { return tlv(1, {4, 0x02, 0x11, 0x22, 0x33, 0x44, last}); }
inline Bytes port_name(const char *n)
{
    Bytes info{5};
    info.insert(info.end(), n, n + std::strlen(n));
    return tlv(2, info);
}
inline Bytes ttl(u16 s) { return tlv(3, {u8(s >> 8), u8(s)}); }
inline const Bytes kEnd{0, 0};
inline const Bytes kLldpAddr{0x01, 0x80, 0xC2, 0x00, 0x00, 0x0E};
inline Bytes lldpdu(const std::vector<Bytes> &tlvs, const Bytes &dst = kLldpAddr)
{
    Bytes f = dst;
    const Bytes src{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x88, 0xCC};
    f.insert(f.end(), src.begin(), src.end());
    for (const auto &t : tlvs) f.insert(f.end(), t.begin(), t.end());
    return f;
}
// An LLDP-MED network policy TLV: application type and the three bytes.
inline Bytes med_policy(u8 app, u8 b0, u8 b1, u8 b2) { return tlv(127, {0x00, 0x12, 0xBB, 0x02, app, b0, b1, b2}); }

// The console's print driver, drained by the test instead of the line monitor.
struct Console {
    Console()
    {
        LI_PrnInitialize(0);
        LI_OpenPrint(0, 0, 1 << 16, 1);
    }
    ~Console() { LI_ClosePrint(0); }
    std::string text() { return printed_text(); }
};

} // namespace lldp_test
