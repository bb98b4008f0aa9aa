// Call-id set: what is taken, what is refused, and the bounded copies.
#include "callid_fixture.h"
#include "control/callidstate.h"

#include <arpa/inet.h>

#include "control/regstate.h"
#include "control/boardorders.h"
#include "runtime/config.h"

namespace {

TEST_F(CallIdSet, ForeignCallServerIsPutOffOnce)
{
    const std::vector<u8> set = {35, 6, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
                                 36, 4, 10, 10, 10, 9, 3, 5, 0, 1, 2, 3, 4};
    Take(set);
    EXPECT_EQ(reg_state().callid_set, 0);
    // The first set from another call server only moves the retry from the fixture's 5 ticks to
    // 1000. No id is stored and no answer is sent.
    EXPECT_EQ(reg_state().retry_ticks, 1000);
    EXPECT_EQ(callid_state().call_id[0], 0u);
    EXPECT_TRUE(SentMessages().empty());

    // The same list is accepted the second time, so the board does move to a call server that
    // keeps asking.
    Take(set);
    EXPECT_EQ(reg_state().callid_set, 1);
    EXPECT_STREQ(str_kesp_ipaddr, "10.10.10.9");
    EXPECT_STREQ(str_kesp_macaddr, "aabbccddeeff");
    EXPECT_EQ(SentMessages().size(), 1u);
}

TEST_F(CallIdSet, RepeatedSetFromAnUnknownAddressIsIgnored)
{
    reg_state().callid_set = 1;
    Take({36, 4, 10, 10, 10, 77, 3, 5, 0, 1, 2, 3, 4});
    EXPECT_EQ(callid_state().call_id[0], 0u);
    Take({36, 4, 10, 10, 10, 2, 3, 5, 0, 1, 2, 3, 4});
    EXPECT_NE(callid_state().call_id[0], 0u);
}

TEST_F(CallIdSet, DhcpModeKeepsTheOwnIdentity)
{
    const u32 ip = own_ip(), gw = router_ip(), mask = own_netmask();
    // The list offers another address, router and netmask. In DHCP mode these are not taken from
    // the set, yet the rest of it is handled and answered.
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
    // Element 96 has length 0 and works as a switch: its presence alone turns the echo on.
    Take({3, 5, 0, 1, 2, 3, 4, 96, 0});
    EXPECT_EQ(callid_state().send_call_id, 1u);
    // This removes the answer to the set, so that the event sent next is the only message in the
    // queue.
    SentMessages();
    const u8 b = 0;
    orz_send_event_to_kesp(0, 0x28, 1, &b);
    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<u8> &m = sent[0];
    // With the echo on, an event ends in element 96 with length 4 and the call id of slot 0.
    const u8 tail[6] = {96, 4, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(&m[m.size() - 6], tail, 6), 0);
}

TEST_F(CallIdSet, OneByteElementsDoNotShiftTheWalk)
{
    // A one-byte element (id 128 and up) ahead of the slot list.
    Take({0x85, 3, 5, 0, 0xC1, 0xC2, 0xC3, 0xC4, 0x90, 96, 0});
    const u8 id0[4] = {0xC1, 0xC2, 0xC3, 0xC4};
    EXPECT_EQ(memcmp(&callid_state().call_id[0], id0, 4), 0);
    EXPECT_EQ(callid_state().send_call_id, 1u);
}

TEST_F(CallIdSet, ElementsRunningPastTheListAreNotRead)
{
    // The slot list claims 200 bytes; only 5 are there.
    std::vector<u8> ies = {3, 200, 0, 1, 2, 3, 4};
    callid_set_ack(0, 0, ies.data(), static_cast<u16>(ies.size()));
    EXPECT_EQ(callid_state().call_id[0], 0u);
    // Only the overlong element is dropped. The set as a whole still counts as received.
    EXPECT_EQ(reg_state().callid_set, 1);
}

// One row per element of the set: its bytes and what the board then holds.
struct ElementCase {
    const char *what;
    std::vector<u8> ies;
    // A lambda without captures converts to this plain pointer, so a check can look only at global
    // state and the store, after the set was handled.
    bool (*taken)();
};

TEST_F(CallIdSet, EachElementIsTakenFromItsBytes)
{
    const ElementCase cases[] = {
        {"slot list", {3, 10, 0, 1, 2, 3, 4, 1, 5, 6, 7, 8},
         [] { const u8 a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
              // Ten bytes make two entries of five, a slot number and a four-byte id, so slots 0
              // and 1 are both filled.
              return memcmp(&callid_state().call_id[0], a, 4) == 0 && memcmp(&callid_state().call_id[1], b, 4) == 0; }},
        {"private netmask", {4, 4, 255, 255, 0, 0}, [] { return callid_state().priv_mask == inet_addr("255.255.0.0"); }},
        {"private address", {5, 4, 172, 16, 0, 0}, [] { return callid_state().priv_ip == inet_addr("172.16.0.0"); }},
        {"second private address", {99, 4, 172, 17, 0, 0},
         [] { return callid_state().priv2_ip == inet_addr("172.17.0.0"); }},
        {"second private netmask", {100, 4, 255, 254, 0, 0},
         [] { return callid_state().priv2_mask == inet_addr("255.254.0.0"); }},
        {"nation, low byte first", {18, 2, 0x52, 0x00}, [] { return nation() == 0x52; }},
        {"call server MAC, no direct MAC", {35, 6, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
         [] { char d[16] = {0};
              // Without element 111 the call server's own MAC is the one in g_oKESPMacAddr, and
              // the direct MAC is stored as zeros.
              ConfigGetParam("KESPDIRECTSENDMAC", d, sizeof d);
              const u8 mac[6] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
              return strcmp(str_kesp_macaddr, "aabbccddeeff") == 0 && memcmp(g_oKESPMacAddr, mac, 6) == 0 &&
                     strcmp(d, "000000000000") == 0; }},
        {"call server MAC and direct MAC",
         {111, 6, 1, 2, 3, 4, 5, 6, 35, 6, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
         [] { char d[16] = {0};
              ConfigGetParam("KESPDIRECTSENDMAC", d, sizeof d);
              const u8 mac[6] = {1, 2, 3, 4, 5, 6};
              // Element 111 wins for g_oKESPMacAddr even though 35 comes later in the list.
              return memcmp(g_oKESPMacAddr, mac, 6) == 0 && strcmp(d, "010203040506") == 0; }},
        {"call server address", {36, 4, 10, 10, 10, 3},
         [] { return kest_ip() == inet_addr("10.10.10.3") && strcmp(str_kesp_ipaddr, "10.10.10.3") == 0; }},
        {"call server netmask", {38, 4, 255, 255, 255, 128},
         [] { char m[20] = {0};
              ConfigGetParam("KESPIPNETMASK", m, sizeof m);
              return kest_netmask() == inet_addr("255.255.255.128") && strcmp(m, "255.255.255.128") == 0; }},
        {"reset count", {43, 2, 0x12, 0xAB},
         [] { char c[8] = {0};
              ConfigGetParam("RESETCOUNT", c, sizeof c);
              // The two bytes are kept as four lower-case hex digits, first byte first.
              return strcmp(callid_state().reset_cnt, "12ab") == 0 && strcmp(c, "12ab") == 0; }},
        {"too short an element is passed over", {4, 3, 255, 255, 0, 3, 5, 0, 9, 9, 9, 9},
         [] { const u8 a[4] = {9, 9, 9, 9};
              // Element 4 needs four bytes and has three. It is skipped by its own length, so the
              // slot list behind it is still found.
              return callid_state().priv_mask == 0 && memcmp(&callid_state().call_id[0], a, 4) == 0; }},
        {"unknown element is passed over", {77, 2, 1, 2, 3, 5, 0, 8, 8, 8, 8},
         [] { const u8 a[4] = {8, 8, 8, 8};
              return memcmp(&callid_state().call_id[0], a, 4) == 0; }},
    };
    for (const ElementCase &c : cases) {
        // All rows run on one board, so what an earlier row left is cleared. Otherwise a row could
        // pass on an old value.
        memset(callid_state().call_id, 0, sizeof callid_state().call_id);
        callid_state().priv_ip = callid_state().priv_mask = 0;
        callid_state().priv2_ip = callid_state().priv2_mask = 0;
        set_kest_netmask(0);
        memset(g_oKESPMacAddr, 0, sizeof g_oKESPMacAddr);
        str_kesp_macaddr[0] = '\0';
        note_nation(0);
        reg_state().callid_set = 0;
        Take(c.ies);
        SentMessages();
        EXPECT_TRUE(c.taken()) << c.what;
    }
}

} // namespace
