// ICMP echo on the link and through a gateway, against the peer's kernel.
#include "control/startup.h"
#include "netbench.h"
#include "runtime/netident.h"
#include "runtime/netif.h"
#include "runtime/ping.h"
#include "runtime/rawframe.h"

#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>

using namespace net_test;

namespace {

// The port is 0 because ICMP has no ports.
sockaddr_in to(const char *a)
{
    sockaddr_in s{};
    set_sockaddr(&s, ip(a), 0);
    return s;
}

class Ping : public ::testing::Test {
protected:
    // The gateway cache outlives a single test, and so does the peer's echo setting, which
    // Failures turns off. Resetting both, along with the default route and the neighbour entries,
    // makes each test resolve its next hop afresh. Errors of the ip commands are dropped, since
    // there may be nothing to delete.
    void SetUp() override
    {
        NET_SETUP();
        gw_clear();
        sh("ip route del default 2>/dev/null; ip neigh flush dev eth0 2>/dev/null");
        peer("sysctl -qw net.ipv4.icmp_echo_ignore_all=0");
    }
};

} // namespace

TEST_F(Ping, OnTheLinkWithTheRequestAsBuilt)
{
    int cap = peer_socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_IP));
    sockaddr_ll sll{};
    sll.sll_family = AF_PACKET;
    sll.sll_protocol = htons(ETH_P_IP);
    // Interface numbers belong to a namespace, so the lookup has to run inside the peer's.
    sll.sll_ifindex = in_peer([] { return int(if_nametoindex("peth0")); });
    bind(cap, reinterpret_cast<sockaddr *>(&sll), sizeof sll);

    set_own_dscp(46);
    sockaddr_in d = to("10.0.0.2");
    // The -1 values cannot pass the checks below, so success proves that ping filled in the time.
    timeval t{-1, -1};
    ASSERT_EQ(ping(0, &d, 1000, 0, &t), 0);
    EXPECT_EQ(t.tv_sec, 0);
    EXPECT_GE(t.tv_usec, 0);
    EXPECT_LT(t.tv_usec, 500000);
    // The kernel's ARP table took the next hop.
    EXPECT_NE(read_file("/proc/net/arp").find("10.0.0.2 "), std::string::npos);

    // The request on the wire.
    u8 f[200];
    bool seen = false;
    // Other IP frames may arrive first, so up to ten are examined, with at most 100 ms of waiting
    // for each.
    for (int i = 0; i < 10 && !seen; ++i) {
        pollfd p{cap, POLLIN, 0};
        if (poll(&p, 1, 100) != 1)
            break;
        ssize_t n = recv(cap, f, sizeof f, 0);
        // An echo request is 14 Ethernet + 20 IP + 8 ICMP + 32 data = 74 bytes. Byte 23 is the IP
        // protocol (1 is ICMP) and byte 34 the ICMP type (8 is echo request).
        if (n == 74 && f[23] == 1 && f[34] == 8) {
            seen = true;
            EXPECT_EQ(f[15], 46 * 4);                // TOS
            EXPECT_EQ(f[22], 128);                   // TTL
            EXPECT_EQ(xxx_get16(f, 20), 0);          // not fragmented
            EXPECT_EQ(xxx_get16(f, 18), xxx_get16(f, 40));  // identification = sequence
            EXPECT_EQ(xxx_get16(f, 38), 0xF55A);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(f + 42), 32), "abcdefghijklmnopqrstuvwabcdefghi");
            // Summing the ICMP part with its checksum field included folds to 0 when the checksum
            // is right.
            EXPECT_EQ(xxx_checksumFold(xxx_checksum(0, f + 34, 40)), 0);
        }
    }
    EXPECT_TRUE(seen);
    close(cap);
    // The DSCP is a setting of the process and would otherwise carry over into later pings.
    set_own_dscp(0);

    // Strict: the reply must come from the next hop's own MAC; it does.
    EXPECT_EQ(ping(0, &d, 1000, 1, nullptr), 0);
}

TEST_F(Ping, ThroughTheGatewayOfTheDefaultRoute)
{
    ASSERT_EQ(sh("ip route add default via 10.0.0.2 dev eth0"), 0);
    sockaddr_in d = to("192.168.77.1");
    ASSERT_EQ(ping(0, &d, 1000, 0, nullptr), 0);
    u32 gw = 0;
    u8 mac[6], want[6];
    // SetUp emptied the cache, so this entry can only come from the ping above.
    ASSERT_EQ(gw_gethwaddr(0, &gw, mac), 0);
    mac_of("peth0", true, want);
    EXPECT_EQ(gw, ip("10.0.0.2"));
    EXPECT_EQ(mac_text(mac), mac_text(want));
    // Cached now: a second ping needs no ARP.
    EXPECT_EQ(ping(0, &d, 1000, 0, nullptr), 0);
}

TEST_F(Ping, GatewayUnresolvedButDestinationAnswersArp)
{
    // 10.0.5.5 lies off the board's /24 but the peer answers ARP for it.
    ASSERT_EQ(sh("ip route add default via 10.0.0.99 dev eth0"), 0);
    sockaddr_in d = to("10.0.5.5");
    EXPECT_EQ(ping(0, &d, 1000, 0, nullptr), 0);
    // Neither the silent gateway nor the destination's own MAC may end up in the cache.
    EXPECT_EQ(gw_gethwaddr(0, nullptr, nullptr), -1);
}

TEST_F(Ping, OnTheLinkNeverUsesTheGatewayCache)
{
    // Nobody owns this MAC, so a request sent to it would go unanswered and the ping would fail.
    const u8 bogus[6] = {0x02, 0xde, 0xad, 0, 0, 1};
    gw_sethwaddr(0, ip("10.0.0.77"), bogus);
    sockaddr_in d = to("10.0.0.2");
    EXPECT_EQ(ping(0, &d, 1000, 0, nullptr), 0);
}

TEST_F(Ping, Failures)
{
    sockaddr_in nobody = to("10.0.0.99");
    EXPECT_EQ(ping(0, &nobody, 100, 0, nullptr), -4);
    sockaddr_in d = to("10.0.0.2");
    EXPECT_EQ(ping(2, &d, 100, 0, nullptr), -2);
    // The peer still answers ARP but no longer echoes, which separates -6, no reply in time, from
    // -4, no MAC found.
    peer("sysctl -qw net.ipv4.icmp_echo_ignore_all=1");
    timeval t{7, 7};
    EXPECT_EQ(ping(0, &d, 150, 0, &t), -6);
}

TEST(PingTime, HalfTheIntervalComputedWhole)
{
    // The whole interval is halved, not each field: 1.5 s gives 750000 us, where halving the
    // fields separately would give 250000. Odd microseconds round down, 999 to 499.
    struct {
        timeval sent, received, half;
    } cases[] = {
        {{10, 0}, {11, 500000}, {0, 750000}},      // 1.5 s
        {{10, 900000}, {11, 100000}, {0, 100000}}, // borrow across a second
        {{5, 1}, {9, 2}, {2, 0}},
        {{3, 0}, {3, 999}, {0, 499}},
        {{4, 0}, {4, 0}, {0, 0}},
    };
    for (auto &c : cases) {
        timeval h = ping_half_interval(c.sent, c.received);
        EXPECT_EQ(h.tv_sec, c.half.tv_sec);
        EXPECT_EQ(h.tv_usec, c.half.tv_usec);
    }
}

TEST(GatewayCache, SetKeepsTheFirstMac)
{
    gw_clear();
    const u8 a[6] = {2, 0, 0, 0, 0, 0xA}, b[6] = {2, 0, 0, 0, 0, 0xB};
    u32 gw;
    u8 mac[6];
    EXPECT_EQ(gw_gethwaddr(1, &gw, mac), -1);
    gw_sethwaddr(1, ip("10.1.0.254"), a);
    gw_sethwaddr(1, ip("10.1.0.253"), b);
    ASSERT_EQ(gw_gethwaddr(1, &gw, mac), 0);
    EXPECT_EQ(gw, ip("10.1.0.253"));
    EXPECT_EQ(mac[5], 0xA);
    gw_sethwaddr(9, ip("1.1.1.1"), a);  // ignored
    EXPECT_EQ(gw_gethwaddr(9, &gw, mac), -1);
    gw_clear();
}
