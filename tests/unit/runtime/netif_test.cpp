// Interfaces, routes, ARP entries, VLAN tag and kernel IP settings, acting
// on the test's own network namespace.
#include "board/ethdrv.h"
#include "netbench.h"
#include "runtime/netif.h"

#include <net/if.h>
#include <net/route.h>

#include <cerrno>
#include <filesystem>

using namespace net_test;

namespace {

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The line of /proc/net/route for a destination on a device, or "".
std::string proc_route(const char *dev, u32 dst_host)
{
    char want[16];
    std::snprintf(want, sizeof want, "%08X", htonl(dst_host));
    std::istringstream in(read_file("/proc/net/route"));
    std::string line;
    while (std::getline(in, line)) {
        // Only the first two columns matter. The heading line needs no special case, since its
        // first word is not a device name the tests ask for.
        std::istringstream l(line);
        std::string name, dst;
        l >> name >> dst;
        if (name == dev && dst == want)
            return line;
    }
    return "";
}

size_t open_fds()
{
    // The iterator holds a descriptor of its own on /proc/self/fd while it runs, and that one is
    // counted too. The excess is the same in each call, so two counts can be compared, but a
    // single count is not exact.
    size_t n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        n++;
    }
    return n;
}

} // namespace

TEST(Vlan, TagValueAndDecoding)
{
    NET_SETUP();
    // setvlantag(0, 5, 100) sends 41,060 = bytes 64 A0 00 00; the driver
    // answers A0 64, which decodes to priority 5 and VLAN 100.
    ASSERT_EQ(setvlantag(0, 5, 100), 0);
    int s = board_ethdrv_open();
    u8 data[16] = {2};
    ASSERT_EQ(board_ethdrv_request(s, "eth0", ETHDRV_VLAN_GET, data), 0);
    board_ethdrv_close(s);
    // The tag is 5 << 13 | 100 = 40960 + 100 = 0xA064, given high byte first. Reading it straight
    // from the driver keeps a mistake shared by setvlantag and getvlantag from cancelling out.
    EXPECT_EQ(data[0], 0xA0);
    EXPECT_EQ(data[1], 0x64);
    u32 prio = 99, vlan = 99;
    EXPECT_EQ(getvlantag(0, &prio, &vlan), 0);
    EXPECT_EQ(prio, 5u);
    EXPECT_EQ(vlan, 100u);
    // Out-of-range fields are cut to their widths.
    ASSERT_EQ(setvlantag(1, 9, 0x1234), 0);
    // Priority keeps 3 bits, 9 & 7 = 1, and the VLAN keeps 12, 0x1234 & 0xFFF = 0x234. Either
    // output pointer may be null, so a caller can ask for one field alone.
    EXPECT_EQ(getvlantag(1, &prio, nullptr), 0);
    EXPECT_EQ(getvlantag(1, nullptr, &vlan), 0);
    EXPECT_EQ(prio, 1u);
    EXPECT_EQ(vlan, 0x234u);
    EXPECT_EQ(resetvlantag(0), 0);
    EXPECT_EQ(getvlantag(0, &prio, &vlan), 0);
    EXPECT_EQ(vlan, 0u);
    EXPECT_EQ(getvlantag(2, &prio, &vlan), -1);
    EXPECT_EQ(setvlantag(2, 0, 1), -1);
    EXPECT_EQ(resetvlantag(7), -1);
}

TEST(ArpTable, EntriesShowInTheKernelTable)
{
    NET_SETUP();
    const u8 mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    // A refused interface number and a missing MAC have separate codes, so a caller can tell them
    // apart.
    EXPECT_EQ(setarpentry(2, ip("10.2.0.9"), mac, 0), -1000);
    EXPECT_EQ(setarpentry(0, ip("10.0.0.9"), nullptr, 0), -1001);
    ASSERT_EQ(setarpentry(0, ip("10.0.0.9"), mac, 0), 0);
    ASSERT_EQ(setarpentry(1, ip("10.1.0.9"), mac, 1), 0);
    std::string arp = read_file("/proc/net/arp");
    // The flags column shows what the last argument does: 0 gives 0x2, a complete entry, and 1
    // gives 0x6, complete and permanent. The run of spaces is part of the match, because the
    // kernel pads the address column to a fixed width.
    EXPECT_TRUE(has(arp, "10.0.0.9         0x1         0x2         02:11:22:33:44:55")) << arp;
    EXPECT_TRUE(has(arp, "10.1.0.9         0x1         0x6         02:11:22:33:44:55")) << arp;
    u8 got[6] = {};
    EXPECT_EQ(getarpentry(1, ip("10.1.0.9"), got), 0);
    EXPECT_EQ(mac_text(got), "02:11:22:33:44:55");
    EXPECT_EQ(delarpentry(1, ip("10.1.0.9")), 0);
    EXPECT_EQ(getarpentry(1, ip("10.1.0.9"), got), -4);
}

TEST(Routes, NetworkRouteAndTableReading)
{
    NET_SETUP();
    // route(0, 10.1.2.3, 255.255.255.0): 10.1.2.0/24 on eth0, only the up flag.
    ASSERT_EQ(route(0, ip("10.1.2.3"), ip("255.255.255.0")), 0);
    std::string line = proc_route("eth0", ip("10.1.2.0"));
    ASSERT_FALSE(line.empty());
    std::istringstream l(line);
    std::string name, dst, gw, flags;
    l >> name >> dst >> gw >> flags;
    EXPECT_EQ(gw, "00000000");
    EXPECT_EQ(flags, "0001");
    EXPECT_EQ(checkroutes(ip("10.1.2.0"), ip("255.255.255.0"), 0), 1);
    EXPECT_EQ(checkroutes(ip("10.1.2.0"), ip("255.255.0.0"), 0), 0);
    EXPECT_EQ(route(3, ip("10.1.2.3"), ip("255.255.255.0")), -1);
    EXPECT_EQ(route(0, ip("10.1.2.3"), ip("255.0.255.0")), -1);

    // Index -1 asks for the number of routes alone, so no entry has to be supplied.
    int count = get_route(-1, nullptr);
    int lines = 0;
    std::istringstream in(read_file("/proc/net/route"));
    std::string text;
    // Drops the heading line, which is not a route.
    std::getline(in, text);
    while (std::getline(in, text))
        ++lines;
    EXPECT_EQ(count, lines);
    ASSERT_GT(count, 0);

    rtentry rt;
    // The caller owns the name buffer: get_route writes the device name through rt_dev and leaves
    // the pointer itself alone. The odd starting values make any write by the out-of-range call
    // below visible.
    char dev[16] = "untouched";
    rt.rt_dev = dev;
    rt.rt_flags = 0x7777;
    // An index past the end returns the number of routes and leaves the entry as it was, while a
    // valid index returns itself. A caller can thus walk the table until the result differs from
    // the index.
    EXPECT_EQ(get_route(count + 3, &rt), count);
    EXPECT_EQ(rt.rt_flags, 0x7777);
    EXPECT_STREQ(dev, "untouched");
    bool found = false;
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(get_route(i, &rt), i);
        EXPECT_EQ(rt.rt_dev, dev);
        // rt_dst is a generic sockaddr, so its bytes are copied into a sockaddr_in before the
        // address is read. That address is in network order, while ip() gives host order.
        sockaddr_in d;
        std::memcpy(&d, &rt.rt_dst, sizeof d);
        if (std::strcmp(dev, "eth0") == 0 && ntohl(d.sin_addr.s_addr) == ip("10.1.2.0"))
            found = true;
    }
    EXPECT_TRUE(found);
}

TEST(Routes, AddRouteTakesOnlyTheBoardsInterfaces)
{
    NET_SETUP();
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_EQ(add_route(s, "wan0", ip("10.1.0.77"), ip("10.1.0.2"), 0), 0);
    EXPECT_TRUE(has(run("ip route show dev wan0"), "default via 10.1.0.2"));
    // The loopback device is real, yet it gets the same EINVAL as a malformed name: the name must
    // be one of the board's own. Errors come back as positive errno values, not as -1.
    EXPECT_EQ(add_route(s, "lo", ip("10.7.0.0"), 0, ip("255.255.0.0")), EINVAL);
    EXPECT_EQ(add_route(s, "eth0;reboot", ip("10.7.0.0"), 0, ip("255.255.0.0")), EINVAL);
    EXPECT_EQ(add_route(s, "eth1", ip("10.7.1.1"), 0, ip("255.255.0.0")), 0);
    EXPECT_TRUE(has(run("ip route show dev eth1"), "10.7.0.0/16"));
    // The same route twice: the kernel's own answer.
    EXPECT_EQ(add_route(s, "eth1", ip("10.7.1.1"), 0, ip("255.255.0.0")), EEXIST);
    close(s);
}

TEST(Routes, StaticRoutesThroughTheShell)
{
    NET_SETUP();
    // staticroutes(1, 192.168.5.0, 255.255.255.0, 0, 0): second form, eth0.
    EXPECT_EQ(staticroutes(1, ip("192.168.5.0"), ip("255.255.255.0"), 0, 0), 0);
    EXPECT_TRUE(has(run("ip route show dev eth0"), "192.168.5.0/24"));
    // A nonzero gateway selects the "gw" form of the command, and the last argument 1 selects
    // wan0. The first argument decides between adding (1) and deleting (0), as the log lines below
    // show.
    EXPECT_EQ(staticroutes(1, ip("172.20.0.0"), ip("255.255.0.0"), ip("10.1.0.2"), 1), 0);
    EXPECT_TRUE(has(run("ip route"), "172.20.0.0/16 via 10.1.0.2 dev wan0"));
    EXPECT_EQ(checkroutes(ip("172.20.0.0"), ip("255.255.0.0"), ip("10.1.0.2")), 1);
    EXPECT_EQ(staticroutes(0, ip("172.20.0.0"), ip("255.255.0.0"), ip("10.1.0.2"), 1), 0);
    EXPECT_FALSE(has(run("ip route"), "172.20.0.0/16"));
    // This copy is compared with the log again at the end, so a command run for any refused route
    // would show up as an added line.
    std::string log = read_file(board_path("/var/bench/shell.log"));
    EXPECT_TRUE(has(log, "route add -net 192.168.5.0 netmask 255.255.255.0 eth0\n"));
    EXPECT_TRUE(has(log, "route del -net 172.20.0.0 netmask 255.255.0.0 gw 10.1.0.2 wan0\n"));

    // Values that are no route run nothing.
    struct {
        const char *net, *mask, *gw;
    } bad[] = {{"192.168.6.0", "255.0.255.0", "0.0.0.0"},
               {"192.168.6.1", "255.255.255.0", "0.0.0.0"},
               {"192.168.6.0", "255.255.255.0", "255.255.255.255"},
               {"192.168.6.0", "255.255.255.0", "224.0.0.1"}};
    for (auto &b : bad) {
        SCOPED_TRACE(b.net);
        EXPECT_EQ(staticroutes(1, ip(b.net), ip(b.mask), ip(b.gw), 0), -1);
    }
    EXPECT_EQ(read_file(board_path("/var/bench/shell.log")), log);
}

TEST(Addresses, DottedTextBothWays)
{
    const char *first = ipv4_inet_htoa(ip("1.2.3.4"));
    EXPECT_STREQ(first, "1.2.3.4");
    // The results rotate through 16 buffers. One call above and 15 here use each buffer once, so
    // the first text is still intact; the 17th call below returns the first pointer again and
    // overwrites its text. A result must be copied if it has to outlast 15 further calls.
    for (int i = 0; i < 15; ++i)
        ipv4_inet_htoa(u32(i));
    EXPECT_STREQ(first, "1.2.3.4");      // 16 results live at once
    EXPECT_EQ(ipv4_inet_htoa(0xFFFFFFFFu), first);
    EXPECT_STREQ(first, "255.255.255.255");

    struct {
        const char *text;
        int ok;
        u32 value;
    } cases[] = {{"10.10.10.246", 1, 0x0A0A0AF6}, {"0.0.0.0", 1, 0},
                 {"255.255.255.255", 1, 0xFFFFFFFF}, {"256.1.1.1", 0, 0},
                 {"1.2.3", 0, 0},                    {"1.2.3.4.5", 0, 0},
                 {"1.2.3.4 ", 0, 0},                 {" 1.2.3.4", 0, 0},
                 {"1..3.4", 0, 0},                   {"1.2.3.4;reboot", 0, 0},
                 {"0001.2.3.4", 0, 0},               {"", 0, 0},
                 {"-1.2.3.4", 0, 0},                 {"1.2.3.0x4", 0, 0},
                 {"010.1.1.1", 0, 0},                {"1.1.1.00", 0, 0},
                 {"10", 0, 0},                       {"1.2", 0, 0},
                 {"10.0.0.1", 1, 0x0A000001}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The pattern proves that refused text leaves the output alone. Starting from 0 would hide
        // a stray write of 0.
        u32 v = 0x5A5A5A5A;
        EXPECT_EQ(ipv4_inet_atoh(c.text, &v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : 0x5A5A5A5Au);
    }
    EXPECT_EQ(ipv4_inet_atoh(nullptr, nullptr), 0);
}

TEST(Addresses, MasksAndBroadcast)
{
    struct {
        const char *mask;
        bool ok;
    } masks[] = {{"255.255.255.0", true}, {"0.0.0.0", true},       {"255.255.255.255", true},
                 {"255.255.128.0", true}, {"255.0.255.0", false},  {"0.255.255.255", false},
                 {"255.255.255.254", true}, {"255.255.255.253", false}};
    for (auto &m : masks)
        EXPECT_EQ(ipv4_is_netmask(ip(m.mask)), m.ok) << m.mask;
    EXPECT_EQ(getbcastaddress(ip("10.10.10.246"), ip("255.255.255.0")), ip("10.10.10.255"));
    // Broadcast is the address with all bits outside the mask set: the third byte is 33 | 15 = 47.
    // A full mask therefore returns the address itself, and mask 0 returns all ones.
    EXPECT_EQ(getbcastaddress(ip("172.16.33.1"), ip("255.255.240.0")), ip("172.16.47.255"));
    EXPECT_EQ(getbcastaddress(ip("10.0.0.1"), ip("255.255.255.255")), ip("10.0.0.1"));
    EXPECT_EQ(getbcastaddress(ip("10.0.0.1"), 0), 0xFFFFFFFFu);
}

TEST(KernelSettings, TtlAndKeepAliveShowUnderProcSys)
{
    NET_SETUP();
    EXPECT_EQ(setipoptions(0, 0x100 | 77), 0);  // value & 0xFF
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/ip_default_ttl"), "77\n");
    // 256 & 0xFF is 0, so the check has to follow the cut to one byte. The refusal leaves the
    // earlier 77 in place.
    EXPECT_EQ(setipoptions(0, 256), -2);        // TTL 0 is refused
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/ip_default_ttl"), "77\n");
    EXPECT_EQ(settcpkeepalive(600, 30, 4), 0);
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/tcp_keepalive_time"), "600\n");
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/tcp_keepalive_intvl"), "30\n");
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/tcp_keepalive_probes"), "4\n");
    // 0x80000000 is 2147483648, one more than a signed 32-bit int can hold.
    EXPECT_EQ(settcpkeepalive(600, 0x80000000u, 4), -4);  // beyond the kernel's int
    EXPECT_EQ(setigmpversion(0, 2), 0);
    EXPECT_EQ(read_file("/proc/sys/net/ipv4/conf/all/force_igmp_version"), "2\n");
}

TEST(Interfaces, IfconfigAndIpconfig)
{
    NET_SETUP();
    const u8 mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x30};
    ASSERT_EQ(ifconfig(1, ip("10.1.0.1"), ip("255.255.255.0"), ip("10.1.0.2"), mac), 0);
    u32 a = 0, m = 0;
    u8 got[6];
    EXPECT_EQ(ipconfig(1, &a, &m, got), 0);
    EXPECT_EQ(a, ip("10.1.0.1"));
    EXPECT_EQ(m, ip("255.255.255.0"));
    EXPECT_EQ(mac_text(got), "02:00:5e:10:20:30");
    std::string routes = run("ip route show dev wan0");
    EXPECT_TRUE(has(routes, "10.1.0.0/24")) << routes;
    EXPECT_FALSE(has(routes, "default")) << routes;  // the default route is eth0's only
    // Address 0 takes the interface down and 0xFFFFFFFF brings it up. The comma in the searched
    // text matters, since a plain "UP" would also match inside LOWER_UP.
    ASSERT_EQ(ifconfig(1, 0, 0, 0, nullptr), 0);
    EXPECT_FALSE(has(run("ip -o link show wan0"), ",UP"));
    ASSERT_EQ(ifconfig(1, 0xFFFFFFFFu, 0, 0, nullptr), 0);
    EXPECT_TRUE(has(run("ip -o link show wan0"), ",UP"));
    EXPECT_EQ(ifconfig(3, 1, 0, 0, nullptr), -1);
    EXPECT_EQ(ipconfig(3, &a, nullptr, nullptr), -1);
    EXPECT_EQ(ifchangename("eth0", "bad name"), -1);
    EXPECT_EQ(ifchangename("nosuch0", "other0"), -1);
}

// Requests by name alone open a socket of their own and close it again.
TEST(Interfaces, NamedRequestsOnTheirOwnSocket)
{
    NET_SETUP();
    const u8 mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x20, 0x31};
    ASSERT_EQ(ifconfig(1, ip("10.1.0.9"), ip("255.255.0.0"), 0, mac), 0);
    const size_t fds_before = open_fds();
    u32 a = 0, m = 0;
    u8 got[6] = {};
    short flags = 0;
    int mtu = 0;
    EXPECT_EQ(netif_get_addr(NETIF_OWN_SOCKET, "wan0", &a), 0);
    // The netif_get calls leave addresses in network order, whereas ipconfig returns them in host
    // order.
    EXPECT_EQ(ntohl(a), ip("10.1.0.9"));
    EXPECT_EQ(netif_get_netmask(NETIF_OWN_SOCKET, "wan0", &m), 0);
    EXPECT_EQ(ntohl(m), ip("255.255.0.0"));
    EXPECT_EQ(netif_get_hwaddr(NETIF_OWN_SOCKET, "wan0", got), 0);
    EXPECT_EQ(mac_text(got), "02:00:5e:10:20:31");
    EXPECT_EQ(netif_get_flags(NETIF_OWN_SOCKET, "wan0", &flags), 0);
    EXPECT_TRUE(flags & IFF_UP);
    EXPECT_EQ(netif_get_mtu(NETIF_OWN_SOCKET, "wan0", &mtu), 0);
    EXPECT_GT(mtu, 0);
    // An unknown interface is the request's refusal, not a socket failure.
    EXPECT_EQ(netif_get_hwaddr(NETIF_OWN_SOCKET, "nosuch0", got), -1);
    // errno is read after the call has closed its own socket, so the request's error must outlast
    // that close.
    EXPECT_EQ(errno, ENODEV);
    // The refused request is included in this count, so the failure path must close its socket
    // too.
    EXPECT_EQ(open_fds(), fds_before);
}
