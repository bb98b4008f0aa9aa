// Call-server messages: the element walkers, the sender and its added
// elements, the address information. Vectors worked out by hand.
#include "fixture.h"
#include "control/callidstate.h"

namespace {

// Checks call-server messages byte by byte, first the parsers on fixed lists, then the sender
// through the queue the board writes to. An element is an id, a length and that many value bytes,
// while an id with the top bit set stands alone as one byte. The Sender tests set fields of the
// shared callid_state, call send_kalip_msg, and compare what Take reads back. Those fields shape
// later messages too, so TearDown clears the ones that add elements.
struct WalkCase {
    const char *name;
    std::vector<u8> list;
    u16 length;     // list length given to the walker
    u8 id;
    int offset;     // expected offset of the element, -1 none
};

class SearchIe : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SearchIe, FindsTheElementOrNothing)
{
    const WalkCase &c = GetParam();
    // The length is passed apart from the vector's size, so a case can hold a matching element
    // just past the end that the walker must not reach.
    const u8 *ie = search_ie(c.list.data(), c.id, c.length);
    if (c.offset < 0)
        EXPECT_EQ(ie, nullptr);
    else
        EXPECT_EQ(ie, c.list.data() + c.offset);
}

// In value_bytes_are_not_ids, id 1 at offset 0 has two value bytes, so the next id is at 0 + 2 + 2
// = 4; the 7s at offsets 2 and 3 are skipped.
INSTANTIATE_TEST_SUITE_P(
    Walks, SearchIe,
    ::testing::Values(
        WalkCase{"first_byte_list_of_one", {7}, 1, 7, 0},
        WalkCase{"empty_list", {7, 1, 0}, 0, 7, -1},
        WalkCase{"one_byte_ids_skip_by_one", {0x80, 0x81, 5, 1, 9}, 5, 5, 2},
        WalkCase{"one_byte_id_found", {1, 1, 0, 0x85, 2, 0}, 6, 0x85, 3},
        WalkCase{"value_bytes_are_not_ids", {1, 2, 7, 7, 7, 1, 0}, 7, 7, 4},
        WalkCase{"one_byte_id_inside_value_not_taken", {1, 2, 0x90, 0x90, 0x90}, 5, 0x90, 4},
        WalkCase{"absent", {1, 1, 0, 2, 1, 0}, 6, 3, -1},
        // A length byte that points past the list ends the walk; the bytes
        // beyond the given length are never read as elements.
        WalkCase{"length_past_end", {1, 200, 7, 1, 0}, 5, 7, -1},
        WalkCase{"length_byte_missing", {0x81, 1}, 2, 7, -1},
        WalkCase{"beyond_given_length", {1, 1, 0, 7, 1, 0}, 3, 7, -1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SearchSubIe, SubElementsAndTheirBounds)
{
    // 127 { 49 {4 bytes}, 50 {4 bytes} } after a one-byte element.
    const std::vector<u8> list = {0x88, 127, 12, 49, 4, 1, 2, 3, 4, 50, 4, 5, 6, 7, 8};
    // Offsets: 0x88 at 0, 127 at 1, its length at 2, sub-element 49 at 3 and 50 at 9. The length
    // 12 is two sub-elements of 2 + 4 bytes.
    const u8 *p = list.data();
    EXPECT_EQ(SearchSubIE(p, 127, 49, list.size()), p + 3);
    EXPECT_EQ(SearchSubIE(p, 127, 50, list.size()), p + 9);
    // Sub-id 0 asks for the outer element itself.
    EXPECT_EQ(SearchSubIE(p, 127, 0, list.size()), p + 1);
    EXPECT_EQ(SearchSubIE(p, 127, 51, list.size()), nullptr);
    EXPECT_EQ(SearchSubIE(p, 0x88, 0, list.size()), p) << "one-byte ids need no length";

    // With no value bytes, 127 counts as not found even when only the outer element is asked for.
    const std::vector<u8> empty127 = {127, 0};
    EXPECT_EQ(SearchSubIE(empty127.data(), 127, 0, 2), nullptr);

    // A sub-element claiming more than what is left is discarded.
    const std::vector<u8> cut = {127, 4, 49, 9, 1, 2};
    // 49 claims 9 value bytes where 2 remain.
    EXPECT_EQ(SearchSubIE(cut.data(), 127, 49, cut.size()), nullptr);
}

TEST(IeValueLen, CountsOnlyBytesInsideTheList)
{
    const std::vector<u8> list = {1, 2, 0xA, 0xB, 3, 9, 1};
    EXPECT_EQ(kalip_ie_value_len(list.data(), list.size(), list.data()), 2);
    // Id 3 claims 9 bytes but one is left in the list, so the answer is 1. The last id has no
    // length byte at all and gives 0.
    EXPECT_EQ(kalip_ie_value_len(list.data(), list.size(), list.data() + 4), 1);
    EXPECT_EQ(kalip_ie_value_len(list.data(), list.size(), list.data() + 6), 0);
}

TEST(MacStrToHex, UpperAndLowerCaseGiveTheSameBytes)
{
    u8 a[6], b[6];
    MacStrToHex(a, "00A0fF1b2C3d");
    MacStrToHex(b, "00a0FF1B2c3D");
    const u8 want[6] = {0x00, 0xA0, 0xFF, 0x1B, 0x2C, 0x3D};
    EXPECT_EQ(memcmp(a, want, 6), 0);
    EXPECT_EQ(memcmp(b, want, 6), 0);
    MacStrToHex(a, "0011");   // a short text stops at its end
    // a still held the full address from the first call, so the four zeros show that the bytes the
    // short text does not reach are cleared.
    const u8 short_want[6] = {0x00, 0x11, 0, 0, 0, 0};
    EXPECT_EQ(memcmp(a, short_want, 6), 0);
}

class Sender : public BoardFixture {
protected:
    void TearDown() override
    {
        // Nonzero values here would add elements to the messages of the tests that follow.
        callid_state().wslot = 0;
        callid_state().send_call_id = 0;
    }
    // Takes the one message the board queued: its sub-message, address
    // information and call-server message.
    void Take(u32 *sub, std::vector<u8> *addr, std::vector<u8> *msg)
    {
        u8 buf[1024];
        ASSERT_GT(ptMsgQReceive(events, buf, sizeof buf), 0);
        const u8 *p1 = nullptr, *p2 = nullptr;
        u16 l1 = 0, l2 = 0;
        ASSERT_EQ(ptMsgQGetParamType3(buf, sub, &p1, &l1, &p2, &l2), 0);
        // Both parts are copied out before the second receive writes over buf.
        addr->assign(p1, p1 + l1);
        msg->assign(p2, p2 + l2);
        EXPECT_LT(ptMsgQReceive(events, buf, sizeof buf), 0) << "one message only";
    }
};

TEST_F(Sender, PlainEventHasLengthNAndNoAddedElements)
{
    const u32 callid = 0x44332211;   // stored bytes 11 22 33 44
    callid_state().env_slot = 5;
    const u8 data[3] = {1, 0x12, 0x34};
    send_kalip_msg(callid, 0xA2, 3, data, "10.10.10.2");
    u32 sub;
    std::vector<u8> addr, msg;
    Take(&sub, &addr, &msg);
    EXPECT_EQ(sub, 1u);
    // Call id, slot 5, the fixed 2, the code, a two-byte length of 3, then the data unchanged.
    const std::vector<u8> want = {0x11, 0x22, 0x33, 0x44, 5, 2, 0xA2, 0, 3, 1, 0x12, 0x34};
    EXPECT_EQ(msg, want);
    ASSERT_EQ(addr.size(), 10u);
    // Address element 2 holds four bytes of IP at offset 2; element 7 starts at offset 6 with the
    // port at offset 8, 10 bytes in all.
    EXPECT_EQ(addr[0], 2);
    EXPECT_EQ(addr[1], 4);
    u32 ip;
    memcpy(&ip, &addr[2], 4);
    EXPECT_EQ(ip, 0x0A0A0A02u) << "host byte order";
    EXPECT_EQ(addr[6], 7);
    u16 port;
    memcpy(&port, &addr[8], 2);
    EXPECT_EQ(port, 5588);
}

TEST_F(Sender, SlotElementFirstCallIdElementLast)
{
    const u8 wslot[2] = {0x00, 0x07};
    // Copied as bytes, so the message shows 00 07 on a host of either byte order.
    memcpy(&callid_state().wslot, wslot, 2);
    callid_state().send_call_id = 1;
    callid_state().env_slot = 0;
    const u32 callid = 0x04030201;
    const u8 data[1] = {0x55};
    send_kalip_msg(callid, 0x07, 1, data, "10.10.10.2");
    u32 sub;
    std::vector<u8> addr, msg;
    Take(&sub, &addr, &msg);
    // The length 11 covers the added elements as well: 4 bytes for element 72, 1 of data and 6 for
    // element 96.
    const std::vector<u8> want = {1, 2, 3, 4, 0, 2, 0x07, 0, 11, 72, 2, 0x00, 0x07, 0x55, 96, 4, 1, 2, 3, 4};
    EXPECT_EQ(msg, want);
}

TEST_F(Sender, RegistrationWithoutDestinationGoesToTheGroup)
{
    const u8 data[3] = {50, 1, 0};
    send_kalip_msg(0xFEFEFEFE, 0x1F, 3, data, nullptr);
    u32 sub;
    std::vector<u8> addr, msg;
    Take(&sub, &addr, &msg);
    ASSERT_EQ(addr.size(), 10u);
    u32 ip;
    memcpy(&ip, &addr[2], 4);
    EXPECT_EQ(ip, 0xEF141332u) << "239.20.19.50";
    // 9 header bytes and 3 of data: nothing was added.
    EXPECT_EQ(msg.size(), 12u);

    // Any other message without a destination is refused.
    EXPECT_EQ(send_kalip_msg(0, 0x1D, 0, nullptr, nullptr), -1);
}

TEST_F(Sender, DirectSendingAddsTheServerMac)
{
    set_dhcp_mode(0);
    set_remote_mode(0);
    set_direct_send_mode(1);
    snprintf(str_kesp_macaddr, sizeof str_kesp_macaddr, "0a0b0c0d0e0f");
    MacStrToHex(g_oKESPMacAddr, str_kesp_macaddr);
    // Clears what earlier sends left, so that direct_send_on below reflects this MakeAddInfo_M
    // call alone.
    forget_direct_send();
    PtAddrInfo ai;
    // The plain 10 bytes plus element 1 with its length and six MAC bytes make 18.
    EXPECT_EQ(MakeAddInfo_M(&ai, "10.10.10.2", 5588), 18);
    EXPECT_EQ(ai.ie[10], 1);
    EXPECT_EQ(ai.ie[11], 6);
    EXPECT_EQ(memcmp(ai.ie + 12, g_oKESPMacAddr, 6), 0);
    EXPECT_TRUE(direct_send_on());

    u8 mac[6] = {0};
    const u32 kest = 0x0A0A0A02, other = 0x0A0A0A03;
    // The lookup answers for the server's own address, in host byte order, and only until
    // forget_direct_send is called.
    EXPECT_EQ(GetKest_MacSearch(&kest, mac), 1);
    EXPECT_EQ(memcmp(mac, g_oKESPMacAddr, 6), 0);
    EXPECT_EQ(GetKest_MacSearch(&other, mac), 0);
    forget_direct_send();
    EXPECT_EQ(GetKest_MacSearch(&kest, mac), 0);

    set_dhcp_mode(1);
    // With DHCP mode on, the MAC element is left out and the size is back to 10.
    EXPECT_EQ(MakeAddInfo_M(&ai, "10.10.10.2", 5588), 10);
    // This text is global and outlives the fixture, so it is emptied for later tests.
    str_kesp_macaddr[0] = '\0';
}

TEST_F(Sender, OversizedMessageIsRefused)
{
    // The data alone fills KALIP_MSG_MAX, so the header takes the message over the limit.
    std::vector<u8> data(KALIP_MSG_MAX, 0);
    EXPECT_EQ(send_kalip_msg(0, 0x90, static_cast<i32>(data.size()), data.data(), "10.10.10.2"), -1);
    EXPECT_TRUE(SentMessages().empty());
}

} // namespace
