// The TFTP client with block CRC against a scripted server on port 69 of
// the test's own namespace: packet bytes worked out from the format, bad
// CRCs, duplicates, out-of-order blocks, strangers, errors and silence.
#include "board/paths.h"
#include "web/tftp/tftp.h"
#include "tests/tmpdir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::string;

u32 crc_bitwise(const Bytes &d)
{
    u32 c = 0;
    for (unsigned char b : d) {
        c ^= u32(b) << 24;
        for (int i = 0; i < 8; ++i)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    }
    return c;
}

int udp(const char *addr, u16 port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, addr, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

Bytes data_packet(u16 block, const Bytes &data, bool good_crc = true)
{
    Bytes p = {0, 3, char(block >> 8), char(block)};
    u32 c = crc_bitwise(data) ^ (good_crc ? 0 : 1);
    p += char(c >> 24);
    p += char(c >> 16);
    p += char(c >> 8);
    p += char(c);
    return p + data;
}

// The server: port 69 takes the request; data goes from a port of its own.
struct Server {
    int listen = udp("127.0.0.1", 69);
    int data = udp("127.0.0.1", 0);
    sockaddr_in client{};
    std::vector<Bytes> got;   // every packet that reached either socket

    Bytes recv_any(int ms)
    {
        pollfd p[2] = {{listen, POLLIN, 0}, {data, POLLIN, 0}};
        if (poll(p, 2, ms) <= 0)
            return "";
        char buf[2048];
        socklen_t l = sizeof client;
        const int fd = (p[0].revents & POLLIN) ? listen : data;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&client), &l);
        got.emplace_back(buf, size_t(n > 0 ? n : 0));
        return got.back();
    }
    void send(const Bytes &p, int from = -1)
    {
        sendto(from >= 0 ? from : data, p.data(), p.size(), 0, reinterpret_cast<sockaddr *>(&client), sizeof client);
    }
    ~Server()
    {
        close(listen);
        close(data);
    }
};

class Tftp : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = test_tmp::make("vmb-tftp-");
        board_set_root(dir);
        setenv("VMB_TFTP_POLL_MS", "1", 1);
    }
    void TearDown() override
    {
        test_tmp::remove(dir);
    }
    u32 server() const { return inet_addr("127.0.0.1"); }
};

TEST(TftpCrc, Vectors)
{
    EXPECT_EQ(EccCrc32(0, reinterpret_cast<const u8 *>("abc"), 3), 0x2C17398Cu);
    EXPECT_EQ(EccCrc32(0, nullptr, 0), 0u);
    EXPECT_EQ(gadw_EccCrc32Table[1], 0x04C11DB7u);
    Bytes d;
    for (int i = 0; i < 512; ++i)
        d += char(i * 31);
    EXPECT_EQ(EccCrc32(0, reinterpret_cast<const u8 *>(d.data()), 512), crc_bitwise(d));
    EXPECT_EQ(EccCrc32(EccCrc32(0, reinterpret_cast<const u8 *>(d.data()), 100),
                       reinterpret_cast<const u8 *>(d.data()) + 100, 412),
              crc_bitwise(d));
    // Every length and start offset around the eight-byte steps, and a
    // split at every point, against the bit-by-bit CRC.
    for (size_t start = 0; start < 8; ++start) {
        for (size_t len = 0; len <= 40; ++len) {
            const Bytes part = d.substr(start, len);
            const u8 *p = reinterpret_cast<const u8 *>(d.data()) + start;
            EXPECT_EQ(EccCrc32(0, p, u32(len)), crc_bitwise(part)) << start << " " << len;
            for (size_t cut = 0; cut <= len; cut += 3)
                EXPECT_EQ(EccCrc32(EccCrc32(0, p, u32(cut)), p + cut, u32(len - cut)), crc_bitwise(part));
        }
    }
}

TEST_F(Tftp, FileOfTwoFullBlocksAndBadPackets)
{
    Server s;
    ASSERT_GE(s.listen, 0);
    TftpTransfer *t = TftpOpen(server(), "72K");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s.recv_any(1000), Bytes("\0\x01" "72K\0octet\0", 12));
    Bytes file;
    for (int i = 0; i < 1024; ++i)
        file += char(i * 7 + 3);
    const int stranger = udp("127.0.0.2", 0);
    std::thread peer([&] {
        // Block 1 with a bad CRC, then good; a stranger's block 2; block 3
        // too early; block 2; a duplicate of 2; the empty last block.
        s.send(data_packet(1, file.substr(0, 512), false));
        s.send(data_packet(1, file.substr(0, 512)));
        s.recv_any(2000);
        sendto(stranger, data_packet(2, Bytes(512, 'X')).data(), 516 + 4, 0,
               reinterpret_cast<sockaddr *>(&s.client), sizeof s.client);
        s.send(data_packet(2, Bytes(512, 'Y')), s.listen);   // right address, wrong port
        s.send(data_packet(3, ""));
        s.send(data_packet(2, file.substr(512)));
        s.recv_any(2000);
        s.send(data_packet(2, file.substr(512)));
        s.recv_any(2000);
        s.send(data_packet(3, ""));
        s.recv_any(2000);
    });
    u8 buf[2048];
    Bytes got;
    int n;
    while ((n = TftpReadWithCRC(t, buf, sizeof buf)) > 0)
        got.append(reinterpret_cast<char *>(buf), size_t(n));
    peer.join();
    EXPECT_TRUE(got == file) << got.size();
    EXPECT_EQ(t->state, TFTP_LAST);
    // Acks of 1, 2, the re-ack of the duplicate 2, and 3.
    std::vector<Bytes> acks;
    for (auto &p : s.got)
        if (p.size() == 4 && p[1] == 4)
            acks.push_back(p);
    const std::vector<Bytes> want = {Bytes("\0\x04\0\x01", 4), Bytes("\0\x04\0\x02", 4), Bytes("\0\x04\0\x02", 4),
                                     Bytes("\0\x04\0\x03", 4)};
    EXPECT_EQ(acks, want);
    TftpUpgradeOK(t);
    int done = 0;
    while (s.recv_any(200) == Bytes("\0\x04\0\0\xff\xff", 6))
        ++done;
    EXPECT_EQ(done, 5);
    TftpClose(t);
    close(stranger);
}

TEST_F(Tftp, ErrorAndSilence)
{
    {
        Server s;
        TftpTransfer *t = TftpOpen(server(), "72K");
        s.recv_any(1000);
        s.send(Bytes("\0\x05\0\x01no\0", 7));
        u8 buf[2048];
        EXPECT_EQ(TftpReadWithCRC(t, buf, sizeof buf), 0);
        EXPECT_EQ(t->state, TFTP_FAILED);
        EXPECT_EQ(t->error, 1);
        TftpClose(t);
    }
    Server s;
    TftpTransfer *t = TftpOpen(server(), "image");
    u8 buf[2048];
    EXPECT_EQ(TftpReadWithCRC(t, buf, sizeof buf), 0);
    EXPECT_EQ(t->error, TFTP_ERR_TIMEOUT);
    std::vector<Bytes> seen;
    Bytes p;
    while (!(p = s.recv_any(100)).empty())
        seen.push_back(p);
    ASSERT_EQ(seen.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(seen[i], Bytes("\0\x01image\0octet\0", 14)) << i;
    EXPECT_EQ(seen[4], Bytes("\0\x05\0\0\0\0", 6));
    TftpClose(t);
}

std::vector<Bytes> acks_of(const std::vector<Bytes> &got)
{
    std::vector<Bytes> acks;
    for (auto &p : got)
        if (p.size() == 4 && p[1] == 4)
            acks.push_back(p);
    return acks;
}

// The count of ICMP destination-unreachable messages sent in this test's
// own network namespace.
long icmp_unreachables_sent()
{
    std::ifstream f("/proc/net/snmp");
    std::string names, values;
    while (std::getline(f, names) && std::getline(f, values)) {
        if (names.rfind("Icmp:", 0) != 0)
            continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "OutDestUnreachs")
                return std::stol(value);
    }
    return -1;
}

// A block lost on the way: the previous block is acked again at the first
// retransmission point (a quarter of the 3 s wait), and only then.
TEST_F(Tftp, LostBlockIsAskedForAgainAtTheFirstPoint)
{
    Server s;
    TftpTransfer *t = TftpOpen(server(), "72K");
    ASSERT_NE(t, nullptr);
    s.recv_any(1000);
    const Bytes one(512, 'a'), two(100, 'b');
    std::chrono::steady_clock::duration re_ack{};
    std::thread peer([&] {
        s.send(data_packet(1, one));
        s.recv_any(2000);
        const auto acked = std::chrono::steady_clock::now();
        // Block 2 is lost: the next the server hears is the re-ack.
        s.recv_any(3000);
        re_ack = std::chrono::steady_clock::now() - acked;
        s.send(data_packet(2, two));
        s.recv_any(2000);
    });
    u8 buf[2048];
    EXPECT_EQ(TftpReadWithCRC(t, buf, sizeof buf), 512);
    EXPECT_EQ(TftpReadWithCRC(t, buf, sizeof buf), 100);
    EXPECT_EQ(Bytes(reinterpret_cast<char *>(buf), 100), two);
    peer.join();
    EXPECT_EQ(t->state, TFTP_LAST);
    const std::vector<Bytes> want = {Bytes("\0\x04\0\x01", 4), Bytes("\0\x04\0\x01", 4), Bytes("\0\x04\0\x02", 4)};
    EXPECT_EQ(acks_of(s.got), want);
    EXPECT_GE(re_ack, std::chrono::milliseconds(700));
    EXPECT_LT(re_ack, std::chrono::milliseconds(1500));
    TftpClose(t);
}

// While block 2 is lost, the peer keeps sending packets that do not count
// (a bad CRC, a block from the future, a runt, an unknown opcode), each
// waking the client: their time counts against the wait all the same, so
// block 1 is acked again at the first point, as on a silent line.
TEST_F(Tftp, PacketsThatDoNotCountKeepTheWaitsPoints)
{
    const struct {
        const char *what;
        Bytes packet;
    } cases[] = {
        {"bad CRC", data_packet(2, Bytes(512, 'c'), false)},
        {"block from the future", data_packet(3, Bytes(512, 'f'))},
        {"runt", Bytes("\0\x03\0", 3)},
        {"unknown opcode", Bytes("\0\x07\0\x02\0\0\0\0", 8)},
    };
    for (const auto &c : cases) {
        Server s;
        TftpTransfer *t = TftpOpen(server(), "72K");
        ASSERT_NE(t, nullptr);
        s.recv_any(1000);
        std::chrono::steady_clock::duration re_ack{};
        std::thread peer([&] {
            s.send(data_packet(1, Bytes(512, 'a')));
            s.recv_any(2000);
            const auto acked = std::chrono::steady_clock::now();
            const auto deadline = acked + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < deadline) {
                s.send(c.packet);
                const Bytes p = s.recv_any(50);
                if (p.size() == 4 && p[1] == 4) {
                    re_ack = std::chrono::steady_clock::now() - acked;
                    break;
                }
            }
            s.send(data_packet(2, Bytes(100, 'b')));
            s.recv_any(2000);
        });
        u8 buf[2048];
        EXPECT_EQ(TftpReadWithCRC(t, buf, sizeof buf), 512) << c.what;
        EXPECT_EQ(TftpReadWithCRC(t, buf, sizeof buf), 100) << c.what;
        peer.join();
        const std::vector<Bytes> want = {Bytes("\0\x04\0\x01", 4), Bytes("\0\x04\0\x01", 4),
                                         Bytes("\0\x04\0\x02", 4)};
        EXPECT_EQ(acks_of(s.got), want) << c.what;
        EXPECT_GE(re_ack, std::chrono::milliseconds(700)) << c.what;
        EXPECT_LT(re_ack, std::chrono::milliseconds(1500)) << c.what;
        TftpClose(t);
    }
}

// The server's session port closes after block 1 and opens again: the
// ICMP error that a re-ack meets costs the transfer nothing, the next
// point's re-ack reaches the port again and the transfer goes on.
TEST_F(Tftp, SessionPortGoneAndBackCostsNothing)
{
    Server s;
    TftpTransfer *t = TftpOpen(server(), "72K");
    ASSERT_NE(t, nullptr);
    s.recv_any(1000);
    sockaddr_in at{};
    socklen_t al = sizeof at;
    getsockname(s.data, reinterpret_cast<sockaddr *>(&at), &al);
    const Bytes two(10, 'z');
    bool back = false;
    std::thread peer([&] {
        s.send(data_packet(1, Bytes(512, 'y')));
        s.recv_any(2000);
        const long before = icmp_unreachables_sent();
        close(s.data);
        s.data = -1;
        // The first point's re-ack finds the port closed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (icmp_unreachables_sent() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.data = udp("127.0.0.1", ntohs(at.sin_port));
        back = s.data >= 0 && icmp_unreachables_sent() > before;
        if (s.recv_any(2000) == Bytes("\0\x04\0\x01", 4))
            s.send(data_packet(2, two));
        s.recv_any(2000);
    });
    u8 buf[2048];
    EXPECT_EQ(TftpReadWithCRC(t, buf, sizeof buf), 512);
    EXPECT_EQ(TftpReadWithCRC(t, buf, sizeof buf), 10);
    peer.join();
    EXPECT_TRUE(back);
    EXPECT_EQ(t->state, TFTP_LAST);
    EXPECT_EQ(t->error, 0);
    EXPECT_EQ(acks_of(s.got).back(), Bytes("\0\x04\0\x02", 4));
    TftpClose(t);
}

// A data packet with more than a block's data is no block: with or without
// the CRC it is left unacked, and the right block after it is taken.
TEST_F(Tftp, OversizeDataPacketIsNotTaken)
{
    for (const bool crc : {true, false}) {
        Server s;
        TftpTransfer *t = TftpOpen(server(), "72K");
        ASSERT_NE(t, nullptr);
        s.recv_any(1000);
        const Bytes block(512, 'k');
        auto packet = [&](const Bytes &data) {
            return crc ? data_packet(1, data) : Bytes("\0\x03\0\x01", 4) + data;
        };
        std::thread peer([&] {
            s.send(packet(Bytes(600, 'o')));
            s.send(packet(block));
            s.recv_any(2000);
        });
        u8 buf[2048];
        EXPECT_EQ(crc ? TftpReadWithCRC(t, buf, sizeof buf) : TftpRead(t, buf, sizeof buf), 512) << crc;
        peer.join();
        EXPECT_EQ(Bytes(reinterpret_cast<char *>(buf), 512), block) << crc;
        const std::vector<Bytes> want = {Bytes("\0\x04\0\x01", 4)};
        EXPECT_EQ(acks_of(s.got), want) << crc;
        TftpClose(t);
    }
}

TEST_F(Tftp, OpenRefusesBadArguments)
{
    EXPECT_EQ(TftpOpen(server(), std::string(64, 'n').c_str()), nullptr);
    EXPECT_EQ(TftpOpen(0, "72K"), nullptr);
    EXPECT_EQ(TftpOpen(0xFFFFFFFFu, "72K"), nullptr);
    EXPECT_EQ(TftpOpen(server(), nullptr), nullptr);
}

}
