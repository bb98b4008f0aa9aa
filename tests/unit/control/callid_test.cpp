// Call-id set: what is taken, what is refused, and the bounded copies.
#include "callid_fixture.h"

#include <arpa/inet.h>

#include "control/boardorders.h"
#include "runtime/config.h"

namespace {

TEST_F(CallIdSet, ForeignCallServerIsPutOffOnce)
{
    const std::vector<u8> set = {35, 6, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
                                 36, 4, 10, 10, 10, 9, 3, 5, 0, 1, 2, 3, 4};
    Take(set);
    EXPECT_EQ(g_bset_callid, 0);
    EXPECT_EQ(retry_interval, 1000);
    EXPECT_EQ(g_call_id[0], 0u);
    EXPECT_TRUE(SentMessages().empty());

    Take(set);
    EXPECT_EQ(g_bset_callid, 1);
    EXPECT_STREQ(str_kesp_ipaddr, "10.10.10.9");
    EXPECT_STREQ(str_kesp_macaddr, "aabbccddeeff");
    EXPECT_EQ(SentMessages().size(), 1u);
}

TEST_F(CallIdSet, RepeatedSetFromAnUnknownAddressIsIgnored)
{
    g_bset_callid = 1;
    Take({36, 4, 10, 10, 10, 77, 3, 5, 0, 1, 2, 3, 4});
    EXPECT_EQ(g_call_id[0], 0u);
    Take({36, 4, 10, 10, 10, 2, 3, 5, 0, 1, 2, 3, 4});
    EXPECT_NE(g_call_id[0], 0u);
}

TEST_F(CallIdSet, DhcpModeKeepsTheOwnIdentity)
{
    const u32 ip = own_ip(), gw = router_ip(), mask = own_netmask();
    Take({2, 4, 10, 10, 20, 5, 56, 4, 10, 10, 20, 1, 38, 4, 255, 255, 0, 0});
    EXPECT_EQ(own_ip(), ip);
    EXPECT_EQ(router_ip(), gw);
    EXPECT_EQ(own_netmask(), mask);
    EXPECT_EQ(SentMessages().size(), 1u) << "no reboot: the status answer went out";
}

TEST_F(CallIdSet, NoPrivateNetworkElementsKeepTheNetmask)
{
    // Fixed mode, and neither private-network nor server netmask elements:
    // a zero netmask must not be taken (it would reboot the board).
    set_dhcp_mode(0);
    const u32 mask = own_netmask();
    Take({3, 5, 0, 1, 2, 3, 4});
    EXPECT_EQ(own_netmask(), mask);
    EXPECT_EQ(SentMessages().size(), 1u);
}

TEST_F(CallIdSet, CallIdEchoStaysOn)
{
    Take({3, 5, 0, 1, 2, 3, 4, 96, 0});
    EXPECT_EQ(g_callid_send, 1u);
    SentMessages();
    const u8 b = 0;
    orz_send_event_to_kesp(0, 0x28, 1, &b);
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<u8> &m = sent[0];
    const u8 tail[6] = {96, 4, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(&m[m.size() - 6], tail, 6), 0);
}

TEST_F(CallIdSet, OneByteElementsDoNotShiftTheWalk)
{
    // A one-byte element (id 128 and up) ahead of the slot list.
    Take({0x85, 3, 5, 0, 0xC1, 0xC2, 0xC3, 0xC4, 0x90, 96, 0});
    const u8 id0[4] = {0xC1, 0xC2, 0xC3, 0xC4};
    EXPECT_EQ(memcmp(&g_call_id[0], id0, 4), 0);
    EXPECT_EQ(g_callid_send, 1u);
}

TEST_F(CallIdSet, ElementsRunningPastTheListAreNotRead)
{
    // The slot list claims 200 bytes; only 5 are there.
    std::vector<u8> ies = {3, 200, 0, 1, 2, 3, 4};
    callid_set_ack(0, 0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(g_call_id[0], 0u);
    EXPECT_EQ(g_bset_callid, 1);
}

} // namespace
