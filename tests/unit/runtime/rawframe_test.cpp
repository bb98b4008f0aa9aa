// Self-built UDP frames and ARP resolution, across veth links to a peer.
#include "board/clock.h"
#include "netbench.h"
#include "runtime/netif.h"
#include "runtime/rawframe.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <thread>
#include <vector>

using namespace net_test;

namespace {

using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t)
{
    // The cast drops the fraction, so 99.9 ms reads as 99; a check for at least 100 passes once
    // 100 whole milliseconds have gone by.
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A packet capture on a peer interface.
struct Capture {
    // Owned by the object and closed in its destructor, so a capture stays one local object; a
    // copy would close the same descriptor twice.
    int fd = -1;
    explicit Capture(const char *ifname, u16 proto = ETH_P_ALL)
    {
        fd = peer_socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(proto));
        // Interface indexes belong to a network namespace, so the name is looked up on the peer
        // side, where the socket was opened too.
        int index = in_peer([&] { return int(if_nametoindex(ifname)); });
        sockaddr_ll sll{};
        sll.sll_family = AF_PACKET;
        sll.sll_protocol = htons(proto);
        sll.sll_ifindex = index;
        bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof sll);
        int big = 4 << 20;
        // The tests send first and read later, so a whole burst, such as the 45 frames of the
        // longest datagram, has to wait in this buffer.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~Capture() { close(fd); }
    // Incoming frames until `ms` pass without one.
    std::vector<std::vector<u8>> frames(int ms = 200)
    {
        std::vector<std::vector<u8>> out;
        for (;;) {
            // The wait starts afresh for every frame, outgoing ones included, so `ms` is the quiet
            // gap that ends the capture and not its total length.
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, ms) != 1)
                return out;
            // Larger than a full 65,535-byte IP packet with its 14-byte Ethernet header, so no
            // such frame is cut.
            std::vector<u8> b(70000);
            sockaddr_ll from{};
            socklen_t fl = sizeof from;
            ssize_t n = recvfrom(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&from), &fl);
            if (n <= 0)
                return out;
            // With ETH_P_ALL a packet socket also sees what its own interface sends; those frames
            // are left out so that counts cover arrivals alone.
            if (from.sll_pkttype == PACKET_OUTGOING)
                continue;
            b.resize(size_t(n));
            out.push_back(std::move(b));
        }
    }
};

// A bound UDP socket with its address in network byte order. The address doubles as the
// destination handed to sendtomac, and the test that opened the socket closes it.
struct Endpoint {
    int fd;
    sockaddr_in addr;
};

Endpoint udp_at(bool on_peer, const char *address, u16 port)
{
    Endpoint e;
    e.fd = on_peer ? peer_socket(AF_INET, SOCK_DGRAM, 0) : socket(AF_INET, SOCK_DGRAM, 0);
    int big = 1 << 20;
    setsockopt(e.fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    e.addr = {};
    e.addr.sin_family = AF_INET;
    e.addr.sin_port = htons(port);
    inet_pton(AF_INET, address, &e.addr.sin_addr);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(bind(e.fd, reinterpret_cast<sockaddr *>(&e.addr), sizeof e.addr), 0);
    return e;
}

// Takes one datagram. A time-out, a failed read and a datagram without data all come back as an
// empty vector, so callers send at least one byte and read empty as a loss.
std::vector<u8> receive(int fd, int ms = 2000)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1)
        return {};
    std::vector<u8> b(70000);
    ssize_t n = recv(fd, b.data(), b.size(), 0);
    b.resize(n > 0 ? size_t(n) : 0);
    return b;
}

// Repeatable test data: the same length and seed give the same bytes, so a receiver can rebuild
// what was sent. Arithmetic wraps at 32 bits, and bits 16 to 23 are taken because the low bits of
// such a generator repeat quickly. Seed 0 starts at x = 1, steps to 0x41C67EA6 and yields 0xC6 as
// its first byte.
std::vector<u8> pattern(u32 n, u32 seed)
{
    std::vector<u8> d(n);
    u32 x = seed * 2654435761u + 1;
    for (auto &c : d) {
        x = x * 1103515245u + 12345u;
        c = u8(x >> 16);
    }
    return d;
}

struct SendCase {
    u32 interface;   // 0 eth0 (the driver answers the tag request), 2 eth1 (no tag)
    // UDP data bytes without the 8-byte UDP header; 65507 is the largest value, 65535 - 20 - 8.
    u32 length;
    // On untagged eth1 a frame carries up to 1480 bytes after its IP header, so 3000 bytes plus
    // the UDP header, 3008, take three frames.
    u32 frames;      // frames on the wire
};

class SendToMac : public ::testing::TestWithParam<SendCase> {
protected:
    void SetUp() override { NET_SETUP(); }
};

// An index other than 0 or 1 falls to the third link here and in the two functions below, so the
// three have to change together.
const char *peer_if(u32 i) { return i == 0 ? "peth0" : i == 1 ? "pwan0" : "peth1"; }
const char *peer_ip(u32 i) { return i == 0 ? "10.0.0.2" : i == 1 ? "10.1.0.2" : "10.2.0.2"; }
const char *board_ip(u32 i) { return i == 0 ? "10.0.0.1" : i == 1 ? "10.1.0.1" : "10.2.0.1"; }

// Where a datagram that did not arrive was lost: both ends' counts and the
// peer's IP statistics (reassembly).
std::string link_counts(u32 i)
{
    return run(std::string("ip -s -s link show ") + netif_name(i)) +
           peer(std::string("ip -s -s link show ") + peer_if(i) + "; grep -e ^Ip: -e ^Udp: /proc/net/snmp");
}

} // namespace

// Checks one send from two sides: the peer's UDP socket shows that its kernel could put the
// fragments together, and the capture shows how they were cut. Both must be open before the send;
// afterwards the frames wait in the capture's buffer while the datagram is read.
TEST_P(SendToMac, DatagramArrivesWholeInAlignedFragments)
{
    const SendCase c = GetParam();
    Endpoint rx = udp_at(true, peer_ip(c.interface), 4000);
    Endpoint tx = udp_at(false, board_ip(c.interface), 4001);
    u8 mac[6];
    mac_of(peer_if(c.interface), true, mac);
    Capture cap(peer_if(c.interface), ETH_P_IP);
    auto data = pattern(c.length, c.length);

    int rc = sendtomac(tx.fd, c.interface, data.data(), c.length, 0, &rx.addr, sizeof rx.addr, mac);
    ASSERT_GT(rc, 0);
    EXPECT_EQ(receive(rx.fd), data) << link_counts(c.interface);

    // With the tag request answered, 4 bytes (one frame) or 8 (fragments)
    // stay free for the tag the driver inserts.
    const u32 reserve = c.interface == 2 ? 0 : (c.length + 28 <= 1500 ? 4 : 8);
    auto frames = cap.frames();
    // Fatal, because the lines below read frames[0] and frames.back(), which need at least one
    // frame.
    ASSERT_EQ(frames.size(), c.frames);
    // Counts IP payload bytes seen so far, the UDP header included; it is what the next fragment's
    // offset field has to say.
    u32 offset = 0;
    u32 ident = xxx_get16(frames[0].data(), 14 + 4);
    for (size_t i = 0; i < frames.size(); ++i) {
        const u8 *f = frames[i].data();
        const u8 *h = f + 14;
        u32 total = xxx_get16(h, 2);
        u32 frag = xxx_get16(h, 6);
        SCOPED_TRACE(i);
        // With 1468 bytes on eth0, total is 1496 and the 4 reserved bytes fill the frame to
        // exactly 1500.
        EXPECT_LE(total + reserve, 1500u);
        EXPECT_EQ(xxx_get16(h, 4), ident);
        // The function is given the header with its checksum in place, and still has to come to
        // the stored value.
        EXPECT_EQ(xxx_checkIp(h, 20), xxx_get16(h, 10));
        // The low 13 bits hold the offset in units of 8 bytes; bit 0x2000 says that more fragments
        // follow, so it is clear in the last one alone.
        EXPECT_EQ((frag & 0x1FFF) * 8u, offset);
        bool last = i + 1 == frames.size();
        EXPECT_EQ((frag & 0x2000) != 0, !last);
        if (!last) {
            // A payload that is no multiple of 8 would leave the next fragment at an offset the
            // field cannot express.
            EXPECT_EQ((total - 20) % 8, 0u);
        }
        offset += total - 20;
    }
    EXPECT_EQ(offset, c.length + 8);
    // For a self-built send the result is the size of the last frame with its Ethernet header, not
    // the number of data bytes.
    EXPECT_EQ(rc, int(frames.back().size()));
    // The UDP header travels in the first fragment only, yet its length field covers the whole
    // datagram: 3008 for 3000 bytes.
    EXPECT_EQ(xxx_get16(frames[0].data(), 14 + 20 + 4), c.length + 8);
    close(rx.fd);
    close(tx.fd);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SendToMac,
    ::testing::Values(SendCase{0, 1, 1}, SendCase{0, 100, 1}, SendCase{0, 1468, 1},
                      // just over the tagged one-frame limit: fragments of 8-byte units
                      SendCase{0, 1469, 2}, SendCase{0, 1470, 2}, SendCase{0, 1472, 2},
                      SendCase{0, 3000, 3}, SendCase{0, 65507, 45}, SendCase{2, 1, 1},
                      SendCase{2, 1472, 1}, SendCase{2, 1473, 2}, SendCase{2, 3000, 3},
                      SendCase{2, 65507, 45}, SendCase{1, 9000, 7}),
    [](const ::testing::TestParamInfo<SendCase> &i) {
        // Test names must be unique and hold only letters, digits and underscores; interface and
        // length together tell the cases apart.
        return std::string(netif_name(i.param.interface)) + "_" + std::to_string(i.param.length);
    });

TEST(SendToMacLayout, FragmentsOfThreeThousandBytes)
{
    NET_SETUP();
    // Untagged: 1472, 1472 and 56 data bytes at offsets 0, 185 and 369;
    // tagged: 1464 bytes a frame at offsets 0, 184 and 367.
    struct {
        u32 interface;
        // Offsets are in 8-byte units and totals include the 20-byte IP header. The first frame
        // holds the UDP header besides its data. Untagged that is 1480 bytes, so the second starts
        // at 1480 / 8 = 185; the second holds 1472, total 1492, and the third starts at 2952 / 8 =
        // 369.
        std::vector<u32> offsets, totals;
    } cases[] = {{2, {0, 185, 369}, {1500, 1492, 76}}, {0, {0, 184, 367}, {1492, 1484, 92}}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.interface);
        Endpoint rx = udp_at(true, peer_ip(c.interface), 4100);
        Endpoint tx = udp_at(false, board_ip(c.interface), 4101);
        u8 mac[6];
        mac_of(peer_if(c.interface), true, mac);
        Capture cap(peer_if(c.interface), ETH_P_IP);
        auto data = pattern(3000, 7);
        ASSERT_GT(sendtomac(tx.fd, c.interface, data.data(), 3000, 0, &rx.addr, sizeof rx.addr, mac), 0);
        auto frames = cap.frames();
        ASSERT_EQ(frames.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(xxx_get16(frames[i].data(), 14 + 6) & 0x1FFF, c.offsets[i]);
            EXPECT_EQ(xxx_get16(frames[i].data(), 14 + 2), c.totals[i]);
        }
        EXPECT_EQ(receive(rx.fd), data);
        close(rx.fd);
        close(tx.fd);
    }
}

TEST(SendToMacLayout, HeadersOfOneFrame)
{
    NET_SETUP();
    Endpoint rx = udp_at(true, "10.0.0.2", 4200);
    Endpoint tx = udp_at(false, "10.0.0.1", 4201);
    // Values unlike the usual defaults, so finding them in the frame shows that the hand-built IP
    // header follows the socket's options.
    int tos = 0xB8, ttl = 9;
    setsockopt(tx.fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    setsockopt(tx.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    u8 mac[6], own[6];
    mac_of("peth0", true, mac);
    mac_of("eth0", false, own);
    Capture cap("peth0", ETH_P_IP);
    const u8 data[5] = {1, 2, 3, 4, 5};
    // One frame returns its full size, 47 bytes: Ethernet, IP and UDP headers and the data.
    ASSERT_EQ(sendtomac(tx.fd, 0, data, 5, 0, &rx.addr, sizeof rx.addr, mac), 14 + 20 + 8 + 5);
    auto frames = cap.frames();
    ASSERT_EQ(frames.size(), 1u);
    const u8 *f = frames[0].data();
    EXPECT_EQ(0, std::memcmp(f, mac, 6));
    EXPECT_EQ(0, std::memcmp(f + 6, own, 6));
    EXPECT_EQ(xxx_get16(f, 12), 0x0800);
    // Version 4 with a header of five 32-bit words, which is 20 bytes without options.
    EXPECT_EQ(f[14], 0x45);
    EXPECT_EQ(f[15], 0xB8);
    // 20 + 8 + 5; the UDP length further down is 8 + 5 = 13.
    EXPECT_EQ(xxx_get16(f, 16), 33);
    EXPECT_EQ(xxx_get16(f, 20), 0);  // no flags, offset 0
    EXPECT_EQ(f[22], 9);
    EXPECT_EQ(f[23], 17);
    EXPECT_EQ(xxx_get32(f, 26), ip("10.0.0.1"));
    EXPECT_EQ(xxx_get32(f, 30), ip("10.0.0.2"));
    EXPECT_EQ(xxx_get16(f, 34), 4201);
    EXPECT_EQ(xxx_get16(f, 36), 4200);
    EXPECT_EQ(xxx_get16(f, 38), 13);
    // In UDP over IPv4 a zero here means that no checksum was made, so a computed one has to be
    // non-zero.
    EXPECT_NE(xxx_get16(f, 40), 0);
    EXPECT_EQ(receive(rx.fd), std::vector<u8>(data, data + 5));

    // The socket's no-checksum option leaves the field 0; the peer still
    // takes the datagram.
    int one = 1;
    setsockopt(tx.fd, SOL_SOCKET, SO_NO_CHECK, &one, sizeof one);
    ASSERT_GT(sendtomac(tx.fd, 0, data, 5, 0, &rx.addr, sizeof rx.addr, mac), 0);
    // Read before `frames` is assigned again: `f` points into the old first frame, which that
    // assignment frees.
    u16 first_id = xxx_get16(f, 18);
    frames = cap.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(xxx_get16(frames[0].data(), 40), 0);
    // The cast lets the count wrap, so 65535 is followed by 0.
    EXPECT_EQ(xxx_get16(frames[0].data(), 18), u16(first_id + 1));  // one identification a datagram
    EXPECT_EQ(receive(rx.fd).size(), 5u);
    close(rx.fd);
    close(tx.fd);
}

TEST(SendToMacLayout, ThreadsSendingAtOnceNeverMixTheirFragments)
{
    NET_SETUP();
    Endpoint rx = udp_at(true, "10.0.0.2", 4500);
    int big = 8 << 20;
    // Nothing is read until the senders have finished, so the 90 datagrams of about 4 KB have to
    // queue here; this asks for more than the 1 MiB set by udp_at.
    setsockopt(rx.fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    u8 mac[6];
    mac_of("peth0", true, mac);
    constexpr int kThreads = 3, kEach = 30;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            // Every thread has its own socket and port, so what the threads share is the sending
            // code itself and the receiver.
            Endpoint tx = udp_at(false, "10.0.0.1", u16(4510 + t));
            for (int i = 0; i < kEach; ++i) {
                // The length names the thread and the seed names the datagram. About 4000 bytes
                // need three fragments on eth0, so mixed ones would spoil the data or keep the
                // datagram from being completed.
                auto d = pattern(4000 + u32(t), u32(t * 1000 + i));
                EXPECT_GT(sendtomac(tx.fd, 0, d.data(), u32(d.size()), 0, &rx.addr, sizeof rx.addr, mac), 0);
            }
            close(tx.fd);
        });
    for (auto &s : senders)
        s.join();
    int whole = 0;
    // Reads at most as many datagrams as were sent; the first silence of a second ends the loop,
    // and the count below then reports the loss.
    for (int n = 0; n < kThreads * kEach; ++n) {
        auto got = receive(rx.fd, 1000);
        if (got.empty())
            break;
        int t = int(got.size()) - 4000;
        // Comes after the joins, so leaving the test here abandons no running thread.
        ASSERT_TRUE(t >= 0 && t < kThreads);
        bool match = false;
        for (int i = 0; i < kEach && !match; ++i)
            match = got == pattern(4000 + u32(t), u32(t * 1000 + i));
        // Adds one when the bytes equal one of the 30 datagrams that the thread of this length
        // sent.
        whole += match;
    }
    EXPECT_EQ(whole, kThreads * kEach);
    close(rx.fd);
}

TEST(SendToMacLayout, OwnAddressGoesThroughTheSocket)
{
    NET_SETUP();
    Endpoint rx = udp_at(false, "10.0.0.1", 4300);
    Endpoint tx = udp_at(false, "10.0.0.1", 4301);
    const u8 bogus[6] = {2, 0, 0, 0, 0, 9};
    Capture cap("peth0", ETH_P_IP);
    // To the board's own address the result is the 5 data bytes, as from a plain send, instead of
    // the 47 bytes of a frame. The made-up MAC plays no part, and the capture confirms that
    // nothing reached the link.
    EXPECT_EQ(sendtomac(tx.fd, 0, "hello", 5, 0, &rx.addr, sizeof rx.addr, bogus), 5);
    EXPECT_EQ(receive(rx.fd), std::vector<u8>({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_TRUE(cap.frames(100).empty());
    close(rx.fd);
    close(tx.fd);
}

TEST(SendToMacLayout, RefusedCalls)
{
    NET_SETUP();
    Endpoint tx = udp_at(false, "10.0.0.1", 4401);
    sockaddr_in to{};
    set_sockaddr(&to, ip("10.0.0.2"), 4400);
    const u8 mac[6] = {2, 0, 0, 0, 0, 1};
    // One byte more than the largest UDP payload of 65507.
    static u8 big[65508];
    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    // Each call below is wrong in one argument, so its code can be tied to that argument; a
    // missing address and a missing MAC share -9.
    EXPECT_EQ(sendtomac(tcp, 0, "x", 1, 0, &to, sizeof to, mac), -1);
    EXPECT_EQ(sendtomac(tx.fd, 3, "x", 1, 0, &to, sizeof to, mac), -7);
    EXPECT_EQ(sendtomac(tx.fd, 0, "x", 1, 0, nullptr, sizeof to, mac), -9);
    EXPECT_EQ(sendtomac(tx.fd, 0, "x", 1, 0, &to, sizeof to, nullptr), -9);
    EXPECT_EQ(sendtomac(tx.fd, 0, big, sizeof big, 0, &to, sizeof to, mac), -10);
    close(tcp);
    close(tx.fd);
}

TEST(Checksums, HandWorkedVectors)
{
    // The classic header 4500 0073 0000 4000 4011 xxxx c0a8 0001 c0a8 00c7.
    const u8 hdr[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                        0x12, 0x34, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
    // The checksum field holds 0x1234 here, and the result comes out right only if those two bytes
    // are left out of the sum.
    EXPECT_EQ(xxx_checkIp(hdr, 20), 0xB861);
    // UDP 10.0.0.1:1 -> 10.0.0.2:2 carrying "ab": pseudo header 0a00 0001 0a00
    // 0002 0011 000a, header 0001 0002 000a, data 6162: sum 0x758D -> 0x8A72.
    const u8 udp[8] = {0, 1, 0, 2, 0, 10, 0xEE, 0xEE};
    // The 0xEEEE in the checksum field has to be passed over likewise. The length of 10 is the
    // 8-byte header plus the two data bytes.
    EXPECT_EQ(xxx_checksumdata(ip("10.0.0.1"), ip("10.0.0.2"), udp, "ab", 2), 0x8A72);
    // An odd byte counts as the high half; data at an odd address sums alike.
    alignas(4) u8 buf[8] = {0, 0x12, 0x34, 0x56};
    // The buffer is 4-aligned, so buf + 1 is odd for certain. The bytes 12 34 56 sum to 0x1234 +
    // 0x5600 = 0x6834, whose complement is 0x97CB.
    EXPECT_EQ(xxx_checksumFold(xxx_checksum(0, buf + 1, 3)), u16(~(0x1234 + 0x5600)));
}

namespace {
// The ARP requests among captured frames that ask for the address.
std::vector<std::vector<u8>> requests_for(const std::vector<std::vector<u8>> &frames, u32 target)
{
    // 42 bytes are the Ethernet header of 14 and the ARP body of 28; checking the size first keeps
    // the reads inside the frame. Offset 20 holds the operation, 1 for a request, and offset 38
    // the address asked for.
    std::vector<std::vector<u8>> out;
    for (auto &f : frames)
        if (f.size() >= 42 && xxx_get16(f.data(), 12) == 0x0806 && xxx_get16(f.data(), 20) == 1 &&
            xxx_get32(f.data(), 38) == target)
            out.push_back(f);
    return out;
}
} // namespace

TEST(Arp, ResolvesThePeerAndAnswersItsOwnAddressWithoutAsking)
{
    NET_SETUP();
    u8 want[6], own[6], got[6] = {};
    mac_of("peth0", true, want);
    mac_of("eth0", false, own);
    sockaddr_in t{};
    set_sockaddr(&t, ip("10.0.0.2"), 0);
    EXPECT_EQ(gethwaddress(0, &t, got, XARP_WAIT, 300), 0);
    EXPECT_EQ(mac_text(got), mac_text(want));
    // The peer answers with its own MAC as both frame source and ARP sender, so the strict mode
    // has to accept it too.
    EXPECT_EQ(gethwaddress(0, &t, got, XARP_WAIT | XARP_WAIT_STRICT, 300), 0);
    EXPECT_EQ(mac_text(got), mac_text(want));

    Capture cap("peth0", ETH_P_ARP);
    set_sockaddr(&t, ip("10.0.0.1"), 0);
    auto t0 = Clock::now();
    EXPECT_EQ(gethwaddress(0, &t, got, XARP_WAIT, 100), 0);
    // Well under the 100 ms allowed, so the answer cannot have come from waiting the time out.
    EXPECT_LT(ms_since(t0), 50);
    EXPECT_EQ(mac_text(got), mac_text(own));
    EXPECT_TRUE(requests_for(cap.frames(100), ip("10.0.0.1")).empty());
}


TEST(Arp, RequestBytesAndTimeOut)
{
    NET_SETUP();
    u8 own[6], got[6];
    mac_of("eth0", false, own);
    Capture cap("peth0", ETH_P_ARP);
    sockaddr_in t{};
    set_sockaddr(&t, ip("10.0.0.99"), 0);
    // Sending alone needs no place for a result and does not wait, hence the null pointer and the
    // zero time.
    EXPECT_EQ(gethwaddress(0, &t, nullptr, XARP_SEND, 0), 0);
    auto frames = requests_for(cap.frames(), ip("10.0.0.99"));
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<u8> &f = frames[0];
    // The shortest Ethernet frame without its check sequence: 42 bytes of header and ARP, then the
    // 18 zero bytes checked below.
    ASSERT_EQ(f.size(), 60u);
    const u8 head[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(0, std::memcmp(f.data(), head, 6));
    EXPECT_EQ(0, std::memcmp(f.data() + 6, own, 6));
    // EtherType ARP, hardware type 1 (Ethernet), protocol 0x0800 (IPv4), address lengths 6 and 4,
    // operation 1 (request).
    const u8 arp[] = {0x08, 0x06, 0, 1, 0x08, 0x00, 6, 4, 0, 1};
    EXPECT_EQ(0, std::memcmp(f.data() + 12, arp, sizeof arp));
    EXPECT_EQ(0, std::memcmp(f.data() + 22, own, 6));
    EXPECT_EQ(xxx_get32(f.data(), 28), ip("10.0.0.1"));
    EXPECT_EQ(0, std::memcmp(f.data() + 32, head, 6));
    EXPECT_EQ(std::vector<u8>(f.begin() + 42, f.end()), std::vector<u8>(18, 0));

    // Nobody holds the address: -7 once the wait is over, and not long after.
    auto t0 = Clock::now();
    EXPECT_EQ(gethwaddress(0, &t, got, XARP_WAIT, 100), -7);
    int took = ms_since(t0);
    EXPECT_GE(took, 100);
    EXPECT_LT(took, 1000);
    // Asking even for the own address goes on the wire.
    set_sockaddr(&t, ip("10.0.0.1"), 0);
    // Empties the capture of the earlier requests before the next one is counted.
    cap.frames(20);
    EXPECT_EQ(gethwaddress(0, &t, got, XARP_WAIT | XARP_ASK_OWN, 50), -7);
    EXPECT_EQ(requests_for(cap.frames(), ip("10.0.0.1")).size(), 1u);
}

TEST(Arp, RefusedCalls)
{
    NET_SETUP();
    sockaddr_in t{};
    set_sockaddr(&t, ip("10.0.0.2"), 0);
    u8 m[6];
    EXPECT_EQ(gethwaddress(0, &t, m, 0, 10), -1);
    // Waiting for an answer needs a place to put it, unlike XARP_SEND, which takes null.
    EXPECT_EQ(gethwaddress(0, &t, nullptr, XARP_WAIT, 10), -2);
    // Interface 2 is the 10.2.0.x link, while the target is an address of link 0.
    EXPECT_EQ(gethwaddress(2, &t, m, XARP_WAIT, 10), -4);
}

namespace {
// Answers the next ARP request on peth0 with hand-made replies: first one
// for another address, then one whose ARP sender MAC is not the frame's
// source (as a proxy would send). False when no request came.
bool forge_replies(int fd, const u8 proxied[6])
{
    u8 req[128];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The limit of ten seconds lets the helper thread end, and the test join it, even when no
        // request comes.
        if (poll(&p, 1, 10000) != 1)
            return false;
        sockaddr_ll from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(fd, req, sizeof req, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        // Skips frames too short for ARP, the interface's own outgoing ones and ARP operations
        // other than a request, so the offsets copied from `req` below are all filled.
        if (n >= 42 && from.sll_pkttype != PACKET_OUTGOING && xxx_get16(req, 20) == 1)
            break;
    }
    u8 own[6];
    mac_of("peth0", true, own);
    auto reply = [&](u32 sender_ip, const u8 *sender_mac) {
        u8 f[60] = {};
        std::memcpy(f, req + 6, 6);
        // The frame's source is the real MAC of peth0, while the ARP sender field further down
        // gets the one passed in; that difference is what the strict mode looks for.
        std::memcpy(f + 6, own, 6);
        const u8 head[] = {0x08, 0x06, 0, 1, 0x08, 0x00, 6, 4, 0, 2};
        std::memcpy(f + 12, head, sizeof head);
        std::memcpy(f + 22, sender_mac, 6);
        xxx_put32(f, 28, sender_ip);
        // The requester's own MAC and address, at offsets 22 and 28 of the request, become the
        // target fields of the reply.
        std::memcpy(f + 32, req + 22, 6);
        std::memcpy(f + 38, req + 28, 4);
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = in_peer([] { return int(if_nametoindex("peth0")); });
        to.sll_halen = 6;
        std::memcpy(to.sll_addr, f, 6);
        sendto(fd, f, sizeof f, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    reply(xxx_get32(req, 38) + 1, proxied);   // not the address asked for
    reply(xxx_get32(req, 38), proxied);
    return true;
}
} // namespace

TEST(Arp, StrictModeRefusesAnAnswerForAnotherMac)
{
    NET_SETUP();
    // The 300 ms wait runs on virtual time: the answers count however late
    // the peer's thread gets a processor, and the wait ends only once the
    // peer has answered and moves the clock past it (again, should the
    // wait have begun after a move).
    bench_clock_virtual();
    const u8 proxied[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    sockaddr_in t{};
    set_sockaddr(&t, ip("10.0.0.77"), 0);
    for (u32 mode : {u32(XARP_WAIT), u32(XARP_WAIT | XARP_WAIT_STRICT)}) {
        SCOPED_TRACE(mode);
        // Opened before the call that sends the request, so the request is queued even if the
        // helper thread starts late.
        Capture cap("peth0", ETH_P_ARP);
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::thread peer_side([&] {
            bool answered = forge_replies(cap.fd, proxied);
            EXPECT_TRUE(answered);
            std::unique_lock<std::mutex> lk(mu);
            // In plain mode an answered request has to end the wait by itself, so the clock stays
            // still; in strict mode, or with no answer, each 50 ms round moves it 301 ms, just
            // past the 300 ms limit, until `done` is set.
            while (!cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return done; }))
                if (!answered || (mode & XARP_WAIT_STRICT))
                    bench_clock_advance_us(301000);
        });
        u8 got[6] = {};
        int rc = gethwaddress(0, &t, got, mode, 300);
        {
            // Set under the mutex, so the change cannot fall between the helper's check of `done`
            // and its going to sleep.
            std::lock_guard<std::mutex> lk(mu);
            done = true;
        }
        cv.notify_one();
        // Joined within the round, because the thread uses this round's capture, mutex and flag by
        // reference.
        peer_side.join();
        if (mode & XARP_WAIT_STRICT) {
            EXPECT_EQ(rc, -7);
        } else {
            EXPECT_EQ(rc, 0);
            // Plain mode takes the MAC from the ARP sender field, not from the source of the frame
            // that carried it.
            EXPECT_EQ(mac_text(got), mac_text(proxied));
        }
    }
}
