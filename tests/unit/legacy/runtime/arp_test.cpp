// The older build's ARP modes: no mode that forces a request for the own
// address; the own address is answered from the own MAC.
#include "tests/unit/runtime/netbench.h"

#include "runtime/netif.h"
#include "runtime/rawframe.h"

#include <gtest/gtest.h>

using namespace net_test;

namespace {

TEST(OlderArp, OwnAddressIsAnsweredFromTheOwnMacInEveryWaitingMode)
{
    NET_SETUP();
    u8 own[6], got[6] = {};
    mac_of("eth0", false, own);
    sockaddr_in t{};
    set_sockaddr(&t, ip("10.0.0.1"), 0);
    for (u32 mode : {u32(XARP_WAIT), u32(XARP_WAIT_STRICT), u32(XARP_WAIT | XARP_ASK_OWN)}) {
        SCOPED_TRACE(mode);
        std::memset(got, 0, sizeof got);
        EXPECT_EQ(gethwaddress(0, &t, got, mode, 50), 0);
        EXPECT_EQ(mac_text(got), mac_text(own));
    }
    EXPECT_EQ(gethwaddress(0, &t, got, XARP_ASK_OWN, 50), -1) << "no mode of the older build";
    EXPECT_EQ(gethwaddress(0, &t, got, 0, 50), -1);
}

} // namespace

namespace {

TEST(OlderInterfaces, Eth1IsNotOneOfThem)
{
    NET_SETUP();
    EXPECT_EQ(ifconfig(NETIF_ETH1, ip("10.2.0.9"), ip("255.255.255.0"), 0, nullptr), -1);
    u32 addr = 0;
    ASSERT_EQ(ipconfig(NETIF_ETH1, &addr, nullptr, nullptr), 0);
    EXPECT_EQ(addr, ip("10.2.0.1")) << "left as it was";
    EXPECT_EQ(ifconfig(NETIF_WAN0, ip("10.1.0.1"), ip("255.255.255.0"), 0, nullptr), 0);
}

} // namespace
