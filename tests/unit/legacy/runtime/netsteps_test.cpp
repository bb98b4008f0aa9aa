// The older build's raw UDP sends, ARP wait, clock step and ICMP device.
#include "tests/unit/runtime/netbench.h"

#include "board/ethdrv.h"
#include "board/paths.h"
#include "runtime/bootenv.h"
#include "runtime/netif.h"
#include "runtime/rawframe.h"
#include "runtime/xicmp.h"

#include <atomic>
#include <fstream>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/time.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace net_test;

namespace {

// The index is looked up on the peer's side, where ifname exists, and handed back so that a caller
// can also address frames with it, as the ARP test does.
int peer_packet_socket(const char *ifname, u16 proto, int *index)
{
    int fd = peer_socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(proto));
    *index = in_peer([&] { return int(if_nametoindex(ifname)); });
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(proto);
    sll.sll_ifindex = *index;
    // Until it is bound, a packet socket takes frames of its protocol from every interface in its
    // namespace; this narrows it to ifname.
    bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof sll);
    return fd;
}

// Incoming IPv4 frames on the peer's side until 200 ms pass without one.
std::vector<std::vector<u8>> frames_on(int fd)
{
    std::vector<std::vector<u8>> out;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 200 ms start again after each frame, so a steady stream keeps the loop going and a
        // silent wire costs one wait.
        if (poll(&p, 1, 200) != 1)
            return out;
        // The largest IPv4 packet, 65535 bytes, and its 14 byte Ethernet header come to 65549, so
        // no frame is cut short here.
        std::vector<u8> b(70000);
        sockaddr_ll from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&from), &fl);
        if (n <= 0)
            return out;
        // Frames the peer sent itself do not count: the tests want only what arrived from the
        // board.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        b.resize(size_t(n));
        out.push_back(std::move(b));
    }
}

// addr is filled for the caller as well, who may use it as the destination of a send. A failed
// bind marks the test as failed but still returns the descriptor.
int udp_socket(bool on_peer, const char *address, u16 port, sockaddr_in *addr)
{
    int fd = on_peer ? peer_socket(AF_INET, SOCK_DGRAM, 0) : socket(AF_INET, SOCK_DGRAM, 0);
    set_sockaddr(addr, ip(address), port);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(addr), sizeof *addr), 0);
    return fd;
}

} // namespace

// eth0's driver answers the tag request: the main build would leave it room
// and split 1472 bytes into two fragments; the older build sends one frame.
TEST(OlderSendToMac, OneFrameWithoutTagRoomAndNoFragments)
{
    NET_SETUP();
    sockaddr_in rx_addr, tx_addr;
    int rx = udp_socket(true, "10.0.0.2", 4100, &rx_addr);
    int tx = udp_socket(false, "10.0.0.1", 4101, &tx_addr);
    u8 mac[6];
    mac_of("peth0", true, mac);
    int index;
    int cap = peer_packet_socket("peth0", ETH_P_IP, &index);

    // 1472 bytes are the most that fit one untagged frame: 1500 less 20 for the IP header and 8
    // for UDP.
    std::vector<u8> data(1472);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = u8(i * 7 + 3);
    // The result counts the whole frame, the Ethernet header's 14 bytes included, not the payload
    // handed in.
    EXPECT_EQ(sendtomac(tx, 0, data.data(), 1472, 0, &rx_addr, sizeof rx_addr, mac), 14 + 1500);
    auto frames = frames_on(cap);
    ASSERT_EQ(frames.size(), 1u);
    // Past the Ethernet header, offset 2 of the IP header is the total length and offset 6 the
    // flags with the fragment offset.
    const u8 *h = frames[0].data() + 14;
    EXPECT_EQ(xxx_get16(h, 2), 1500u);
    EXPECT_EQ(xxx_get16(h, 6), 0u) << "no fragment fields";
    std::vector<u8> got(2000);
    // No wait is needed, since frames_on has already sat out 200 ms of silence. The buffer is
    // larger than the payload, so a datagram that is too long would show in n.
    ssize_t n = recv(rx, got.data(), got.size(), MSG_DONTWAIT);
    ASSERT_EQ(n, 1472);
    got.resize(1472);
    EXPECT_EQ(got, data);

    // More than one frame holds: not sent, nothing on the wire.
    for (u32 len : {1473u, 3000u, 65507u}) {
        // 1473 is one byte over the limit, and 65507 is the largest UDP payload IPv4 can carry
        // (65535 - 20 - 8).
        SCOPED_TRACE(len);
        std::vector<u8> big(len, 0x5A);
        EXPECT_EQ(sendtomac(tx, 0, big.data(), len, 0, &rx_addr, sizeof rx_addr, mac), -9);
    }
    EXPECT_TRUE(frames_on(cap).empty());
    close(cap);
    close(rx);
    close(tx);
}

// Another station answering for 10.0.0.1 is reported and is no answer.
TEST(OlderArp, ReplyFromTheOwnAddressIsReportedAndWaitedPast)
{
    NET_SETUP();
    u8 peer_mac[6], own[6], got[6] = {};
    mac_of("peth0", true, peer_mac);
    mac_of("eth0", false, own);
    int index;
    int fd = peer_packet_socket("peth0", ETH_P_ARP, &index);
    // reply 10.0.0.1 is-at <peer>, to the board
    u8 f[60] = {};
    // Layout of the frame: destination and source MAC at 0 and 6, type 0x0806 at 12, ARP header
    // from 14 with operation 2 (reply), sender MAC at 22, sender IP at 28, target MAC at 32,
    // target IP at 38. The zeros after byte 42 pad it to the 60 byte Ethernet minimum.
    std::memcpy(f, own, 6);
    std::memcpy(f + 6, peer_mac, 6);
    const u8 arp[] = {0x08, 0x06, 0, 1, 0x08, 0x00, 6, 4, 0, 2};
    std::memcpy(f + 12, arp, sizeof arp);
    std::memcpy(f + 22, peer_mac, 6);
    const u8 sender[] = {10, 0, 0, 1}, target[] = {10, 0, 0, 1};
    std::memcpy(f + 28, sender, 4);
    std::memcpy(f + 32, own, 6);
    std::memcpy(f + 38, target, 4);
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = index;
    to.sll_halen = 6;
    std::memcpy(to.sll_addr, own, 6);

    std::atomic<bool> stop{false};
    // Sent every 20 ms, so that several replies fall into the 200 ms wait whenever it begins.
    std::thread injector([&] {
        while (!stop.load()) {
            sendto(fd, f, sizeof f, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    sockaddr_in t{};
    // The address asked for differs from the one in the injected reply, so a correct lookup has to
    // end without an answer.
    set_sockaddr(&t, ip("10.0.0.99"), 0);
    testing::internal::CaptureStdout();
    int rc = gethwaddress(0, &t, got, XARP_WAIT, 200);
    std::string out = testing::internal::GetCapturedStdout();
    stop = true;
    // The injector uses fd and f, so it has to end before the socket is closed.
    injector.join();
    close(fd);
    EXPECT_EQ(rc, -7);
    EXPECT_NE(out.find("\n\r**** somebody use my ip address! ****\n\r"), std::string::npos) << out;
}

// The step goes to eth0's driver as 4 bytes, most significant first; the
// board's clock reads as before.
TEST(OlderClockStep, HandedToTheEthernetDriver)
{
    NET_SETUP();
    timeval before{}, after{};
    rt_gettimeofday(&before, nullptr);
    // The steps cover both signs, and 0x12345678 has four different bytes, so a swapped order
    // would not compare equal.
    for (i32 step : {-3600, 7200, 0x12345678}) {
        SCOPED_TRACE(step);
        EXPECT_EQ(settimedifference(step), 0);
        std::ifstream in(board_path("/var/bench/ethdrv"), std::ios::binary);
        u8 w[BENCH_ETH_WORDS * 4] = {};
        in.read(reinterpret_cast<char *>(w), sizeof w);
        // A file shorter than w sets the stream's fail bit, so this also checks that the whole
        // state was read.
        ASSERT_TRUE(in) << "bench driver state";
        const u8 *p = w + BENCH_ETH_TIME_DIFF * 4;
        EXPECT_EQ(u32(p[0] | p[1] << 8 | p[2] << 16 | u32(p[3]) << 24), u32(step));
    }
    rt_gettimeofday(&after, nullptr);
    // The last step is by far the largest and is positive, so an offset kept by the board would
    // push after well beyond the 5 seconds.
    EXPECT_LT(after.tv_sec - before.tv_sec, 5) << "no offset kept by the board";
}

TEST(OlderIcmpDevice, LeavesTheNetmaskOut)
{
    NET_SETUP();
    xicmp_device d;
    ASSERT_EQ(xicmp_allocDevice(0, &d, ETH_P_IP), 0);
    EXPECT_EQ(d.ip, ip("10.0.0.1"));
    EXPECT_EQ(d.netmask, 0u);
    u8 own[6];
    mac_of("eth0", false, own);
    EXPECT_EQ(mac_text(d.mac), mac_text(own));
    xicmp_freeDevice(&d);
}
