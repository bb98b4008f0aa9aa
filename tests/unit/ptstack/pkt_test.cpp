// Checksum and authenticator against vectors worked out by hand, on the
// board's code and on the call-server simulator's code alike.
#include "control/ptstack/ptstack.h"
#include "sim/kest/kest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<u8> hex(const std::string &s)
{
    std::vector<u8> v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back((u8)std::stoi(s.substr(i, 2), nullptr, 16));
    return v;
}

u16 be(const u8 *p) { return (u16)(p[0] << 8 | p[1]); }

constexpr u32 IP_LOOP = 0x7F000001;
constexpr u32 IP_10_0_0_5 = 0x0A000005;

// Packets with their checksum and authenticator fields filled in, and the
// key address that made the authenticator.
struct Vector {
    const char *what;
    const char *packet;
    u32 key;
} const k_vectors[] = {
    {"checksum example", "1228220400030001ffff6a0adc6b616263", IP_10_0_0_5},
    {"reliable order from the call server", "12212104000c1234ffffa38ff246000000010302100003010107", IP_LOOP},
    {"acknowledgement of 0x1234", "12281201000000011234c9a1245a", IP_LOOP},
    {"short NAK keyed with the Control address", "12281282000000021234c91fe9f9", 0xAC1F0A01},
    {"echo request", "1221531000040007ffffbbf2c39270696e67", IP_LOOP},
    {"echo reply", "1228542000040001ffffbae1029870696e67", IP_LOOP},
    {"short MPPP event of 20 bytes",
     "1228228400140005ffff66d00bac0102030405020708090a0b0c0d0e0f1011121314", IP_LOOP},
};

TEST(PacketVectors, BoardComputesChecksumAndAuthenticator)
{
    ASSERT_EQ(0, ptPktCmnInitialize());
    for (const Vector &v : k_vectors) {
        std::vector<u8> p = hex(v.packet);
        u8 full = (p[3] & PT_FLAG_SHORT_MAC) ? 0 : 1;
        EXPECT_EQ(be(&p[10]), ptPktCmnBuildChecksum(p.data())) << v.what;
        EXPECT_EQ(be(&p[12]), ptPktCmnBuildMAC(p.data(), v.key, full)) << v.what;
    }
    ptPktCmnTerminate();
}

TEST(PacketVectors, SimulatorComputesChecksumAndAuthenticator)
{
    for (const Vector &v : k_vectors) {
        std::vector<u8> p = hex(v.packet);
        bool full = !(p[3] & 0x80);
        EXPECT_EQ(be(&p[10]), kest::checksum(p.data(), p.size())) << v.what;
        EXPECT_EQ(be(&p[12]), kest::authenticator(p.data(), p.size(), v.key, full)) << v.what;
    }
}

TEST(PacketVectors, ArithmeticOfTheAuthenticator)
{
    struct M {
        u16 a, b, mul1, mul2;
    } const cases[] = {
        {0x1234, 0x5678, 0x0686, 0x0CAC}, // no carries
        {0xFFF0, 0xFFF0, 0x00E1, 0x00C4}, // carries of U + L and of e + L, U >> 15 set
        {0xFFFF, 0x0002, 0xFFFF, 0x0002}, // e + L wraps to 0 and takes 2
        {0x8000, 0x8000, 0x4000, 0x8000},
        {0x0000, 0x1234, 0x0000, 0x0000},
    };
    for (const M &c : cases) {
        EXPECT_EQ(c.mul1, ptPktCmnMul1(c.a, c.b)) << std::hex << c.a << "*" << c.b;
        EXPECT_EQ(c.mul2, ptPktCmnMul2(c.a, c.b)) << std::hex << c.a << "*" << c.b;
    }
    u16 u, l, pat;
    ptPktCmnByt(0x00FF, 0x1200, &u, &l, &pat);
    EXPECT_EQ(0x01FC, u);
    EXPECT_EQ(0x120D, l);
    EXPECT_EQ(13, pat);
}

TEST(PacketVectors, OddLengthAddsTheLastByteLow)
{
    // 15 bytes, last byte 0x01.
    std::vector<u8> p = hex("1228220000010009ffff0000000001");
    EXPECT_EQ(0xCBCC, ptPktCmnBuildChecksum(p.data()));
    EXPECT_EQ(0xCBCC, kest::checksum(p.data(), p.size()));
}

TEST(PacketVectors, CoverageOfTheShortAuthenticator)
{
    ptPktCmnInitialize();
    std::vector<u8> p = hex("1228228400140005ffff66d00bac0102030405020708090a0b0c0d0e0f1011121314");
    u16 shortMac = ptPktCmnBuildMAC(p.data(), IP_LOOP, 0);
    EXPECT_NE(shortMac, ptPktCmnBuildMAC(p.data(), IP_LOOP, 1));
    // Bytes from the tenth payload byte on enter the checksum, not the
    // short authenticator; the ninth enters both.
    std::vector<u8> q = p;
    q[14 + 9] ^= 0xFF;
    EXPECT_EQ(shortMac, ptPktCmnBuildMAC(q.data(), IP_LOOP, 0));
    EXPECT_NE(ptPktCmnBuildChecksum(p.data()), ptPktCmnBuildChecksum(q.data()));
    q = p;
    q[14 + 8] ^= 0xFF;
    EXPECT_NE(shortMac, ptPktCmnBuildMAC(q.data(), IP_LOOP, 0));
    // Every header byte but the authenticator field enters it.
    for (int i = 0; i < 12; i++) {
        q = p;
        q[i] ^= 0x01;
        EXPECT_NE(shortMac, ptPktCmnBuildMAC(q.data(), IP_LOOP, 0)) << "byte " << i;
    }
    q = p;
    q[12] ^= 0xFF;
    q[13] ^= 0xFF;
    EXPECT_EQ(shortMac, ptPktCmnBuildMAC(q.data(), IP_LOOP, 0));
    // With 9 payload bytes or fewer both coverages are the same.
    std::vector<u8> s = hex("1228228400090005ffff00000000010203040506070809");
    EXPECT_EQ(ptPktCmnBuildMAC(s.data(), IP_LOOP, 0), ptPktCmnBuildMAC(s.data(), IP_LOOP, 1));
    // The key address enters it.
    EXPECT_NE(shortMac, ptPktCmnBuildMAC(p.data(), IP_LOOP + 1, 0));
    ptPktCmnTerminate();
}

PtRxBuf rx_of(const std::vector<u8> &p, u32 srcIp)
{
    PtRxBuf b{};
    b.socket = 3;
    b.source.sin_family = AF_INET;
    b.source.sin_addr.s_addr = htonl(srcIp);
    b.source.sin_port = htons(5588);
    std::memcpy(b.dgram, p.data(), p.size());
    b.length = (i32)p.size();
    return b;
}

TEST(PacketVectors, ValidityCheckOfReceivedPackets)
{
    ptPktCmnInitialize();
    std::vector<u8> order = hex("12212104000c1234ffffa38ff246000000010302100003010107");
    PtRxBuf b = rx_of(order, IP_LOOP);
    EXPECT_EQ(1, ptPktRxCheckPktValidity(&b));
    // Keyed with another source address it fails.
    b = rx_of(order, IP_LOOP + 1);
    EXPECT_EQ(0, ptPktRxCheckPktValidity(&b));
    // The short NAK is keyed with the Control address whatever its source.
    b = rx_of(hex("12281282000000021234c91fe9f9"), 0x0A0A0A0A);
    EXPECT_EQ(1, ptPktRxCheckPktValidity(&b));

    struct Bad {
        const char *what;
        int byte;
        u8 xorv;
        int lenDelta;
    } const bad[] = {
        {"payload length one more than the datagram", 5, 0x01, 0},
        {"datagram one byte longer", -1, 0, +1},
        {"datagram one byte shorter", -1, 0, -1},
        {"checksum", 11, 0x01, 0},
        {"authenticator", 13, 0x80, 0},
        {"payload byte", 20, 0x04, 0},
    };
    for (const Bad &c : bad) {
        std::vector<u8> p = order;
        if (c.byte >= 0)
            p[c.byte] ^= c.xorv;
        if (c.lenDelta > 0)
            p.push_back(0);
        if (c.lenDelta < 0)
            p.pop_back();
        b = rx_of(p, IP_LOOP);
        EXPECT_EQ(0, ptPktRxCheckPktValidity(&b)) << c.what;
    }
    ptPktCmnTerminate();
}

TEST(PacketVectors, SimulatorSealsWhatTheBoardAccepts)
{
    ptPktCmnInitialize();
    std::vector<u8> p = hex("12212104000c1234ffff00000000000000010302100003010107");
    kest::seal(p, IP_LOOP);
    EXPECT_EQ(hex("12212104000c1234ffffa38ff246000000010302100003010107"), p);
    ptPktCmnTerminate();
}

} // namespace
