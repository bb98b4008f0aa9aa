// NAT discovery and parameter-protocol messages against bytes worked out by
// hand: builders, element search, header parser, device type, sequence.
#include "control/ptstack/natstate.h"
#include "control/ptstack/ptlinks.h"
#include "control/ptstack/paramstate.h"
#include "control/ptstack/natcli.h"
#include "control/ptstack/paramproto.h"
#include "control/ptstack/ptstack.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// The signalling port of the builders comes from the send socket.
class NatMsg : public ::testing::Test {
protected:
    // The socket has to be bound before any builder runs, because its port is what the messages
    // announce. If 5588 is already taken the bind fails and the test stops here.
    void SetUp() override
    {
        sock = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(5588);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(sock, (sockaddr *)&a, sizeof a));
        pt_links().tx_socket = sock;
        pt_set_local_ip(0xC0A80105); // 192.168.1.5
    }
    // The shared link is reset before the close, so no later code picks up a descriptor number
    // that may by then belong to something else.
    void TearDown() override
    {
        pt_links().tx_socket = -1;
        close(sock);
    }
    int sock = -1;
};

// The message is two leading bytes and two 10-byte address elements: type, length 8, a fixed 00
// 01, port and address. The first carries the local end, the second the destination, 22 bytes in
// all.
TEST_F(NatMsg, BindingRequestBytes)
{
    u8 b[STUN_MSG_MAX];
    // 5588 is 0x15D4.
    const Bytes want = {0x01, 0x01, 0x01, 0x08, 0x00, 0x01, 0x15, 0xD4, 0xC0, 0xA8, 0x01, 0x05,
                        0x02, 0x08, 0x00, 0x01, 0x15, 0xD4, 0x0A, 0x00, 0x00, 0x01};
    // Addresses and ports are passed in network byte order, while pt_set_local_ip takes host
    // order. Zeros for the last three arguments leave out the optional elements.
    u32 n = ptPktCmnMakeSTUNBindReqMsg(b, htonl(0x0A000001), htons(5588), 0, 0, 0);
    EXPECT_EQ(want, Bytes(b, b + n));

    // A non-zero change value adds 4 bytes at the end and alters nothing before them.
    Bytes withChange = want;
    withChange.insert(withChange.end(), {0x42, 0x02, 0x00, 0x02});
    n = ptPktCmnMakeSTUNBindReqMsg(b, htonl(0x0A000001), htons(5588), 0, 0, htons(2));
    EXPECT_EQ(withChange, Bytes(b, b + n));

    // A response address comes before the change request.
    n = ptPktCmnMakeSTUNBindReqMsg(b, htonl(0x0A000001), htons(5588), htonl(0x0A000009), htons(7000),
                                   htons(2));
    // 22 bytes, 10 for the response address and 4 for the change request.
    ASSERT_EQ(36u, n);
    const Bytes resp = {0x41, 0x08, 0x00, 0x01, 0x1B, 0x58, 0x0A, 0x00, 0x00, 0x09};
    EXPECT_EQ(resp, Bytes(b + 22, b + 32));
    EXPECT_EQ(0x42, b[32]);
}

TEST_F(NatMsg, ResponsesAndRefusedElements)
{
    u8 b[STUN_MSG_MAX];
    // A mapped address of 0 is refused and the builder returns length 0, even with a port given.
    EXPECT_EQ(0u, ptPktCmnMakeSTUNBindRepMsg(b, htonl(0x0A000001), htons(5588), 0, htons(1), 0, 0,
                                             0, 0));
    // An address of 0 is accepted for the changed address as long as its port is set; the last
    // pair, all zero, is left out. That gives 22 + 10 + 10 = 42.
    u32 n = ptPktCmnMakeSTUNBindRepMsg(b, htonl(0x0A000001), htons(5588), htonl(0xCB007107),
                                       htons(40000), 0, htons(6254), 0, 0);
    ASSERT_EQ(42u, n);
    EXPECT_EQ(0x02, b[1]);
    const Bytes mapped = {0x81, 0x08, 0x00, 0x01, 0x9C, 0x40, 0xCB, 0x00, 0x71, 0x07};
    EXPECT_EQ(mapped, Bytes(b + 22, b + 32));
    const Bytes changed = {0x82, 0x08, 0x00, 0x01, 0x18, 0x6E, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(changed, Bytes(b + 32, b + 42));

    n = ptPktCmnMakeSTUNBindErrRepMsg(b, htonl(0x0A000001), htons(5588), htons(10));
    ASSERT_EQ(26u, n);
    EXPECT_EQ(0x03, b[1]);
    EXPECT_EQ((Bytes{0x84, 0x02, 0x00, 0x0A}), Bytes(b + 22, b + 26));

    // The change value 2 was accepted above, 4 is not. A length of 0 is how these builders report
    // a refusal, so callers must check for it before sending.
    EXPECT_EQ(0u, ptPktCmnSetSTUNChangeReqTLV(b, htons(4)));
    EXPECT_EQ(0u, ptPktCmnSetSTUNAddrTLV(b, 1, 2, 0, 0));
    EXPECT_EQ(0u, ptPktCmnMakeSTUNBindReqMsg(nullptr, 0, 0, 0, 0, 0));
}

// The search steps from element to element by their lengths. Byte 11 is 0x02, but it is the length
// of element 0x42, so looking for type 0x02 finds nothing.
TEST(NatTlv, TypeSearchStaysInsideTheList)
{
    // One 10-byte element, then two bytes.
    const u8 list[12] = {0x01, 0x08, 0, 1, 0x15, 0xD4, 10, 0, 0, 1, 0x42, 0x02};
    EXPECT_EQ(0, ptPktCmnGetSTUNTLVTypeIndex(list, 12, 0x01));
    EXPECT_EQ(10, ptPktCmnGetSTUNTLVTypeIndex(list, 12, 0x42));
    EXPECT_EQ(-1, ptPktCmnGetSTUNTLVTypeIndex(list, 12, 0x02));
    EXPECT_EQ(-1, ptPktCmnGetSTUNTLVTypeIndex(nullptr, 12, 0x01));
    EXPECT_EQ(-1, ptPktCmnGetSTUNTLVTypeIndex(list, -1, 0x01));
    // Found but its value runs past the list: not usable.
    EXPECT_EQ(nullptr, stun_find_tlv(list, 12, 0x42, 2));
    u32 ip;
    u16 port;
    ASSERT_TRUE(stun_get_addr(list, 12, 0x01, &ip, &port));
    EXPECT_EQ(0x0A000001u, ip);
    EXPECT_EQ(5588, port);
    // With 9 bytes the 10-byte element is cut short, so no address is read from it.
    EXPECT_FALSE(stun_get_addr(list, 9, 0x01, &ip, &port));
}

TEST(NatState, StartRefusalsAndAccessors)
{
    stun_client().enabled = 0;
    ptPktCmnInitSTUNVars();
    // The state is set to done after the init, so the not-set answer can only come from the client
    // being disabled.
    stun_client().state[STUN_OVERALL] = STUN_ST_DONE;
    EXPECT_EQ(STUN_ST_NOT_SET, ptPktCmnGetSTUNProcState());
    EXPECT_EQ(-1, ptPktCmnStartSTUNProc(0, 0x0A000001, 5588));

    stun_client().enabled = 1;
    ptPktCmnInitSTUNVars();
    EXPECT_EQ(STUN_ST_IDLE, ptPktCmnGetSTUNProcState());
    EXPECT_EQ(-1, ptPktCmnStartSTUNProc(3, 0x0A000001, 5588));
    // While a run is in progress a second start is refused and there is no mapped address to give.
    // A run that ended in a time-out does answer, and null outputs are accepted.
    stun_client().state[STUN_OVERALL] = STUN_ST_RUNNING;
    EXPECT_EQ(-1, ptPktCmnStartSTUNProc(0, 0x0A000001, 5588));
    EXPECT_EQ(-1, ptPktCmnGetSTUNCurMappedAddr(nullptr, nullptr));
    stun_client().state[STUN_OVERALL] = STUN_ST_TIMEOUT;
    EXPECT_EQ(0, ptPktCmnGetSTUNCurMappedAddr(nullptr, nullptr));
    EXPECT_EQ(STUN_ST_NOT_SET, ptPktCmnGetSTUNStepState(6));
    EXPECT_EQ(STUN_ST_NOT_SET, ptPktCmnGetSTUNStepState(-1));
    // The client state is shared by the process, so it is switched off again for the tests that
    // follow.
    stun_client().enabled = 0;
}

// Board: 192.168.1.5, MAC 00:11:22:33:44:55; peer 10.0.0.9, MAC 02:..:09,
// device type 0x0133.
class ParamMsg : public ::testing::Test {
protected:
    void SetUp() override
    {
        pt_set_local_ip(0xC0A80105);
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        pt_set_local_mac(mac);
        ptPktCmnInitParamVars();
        const u8 peer[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
        ptPktCmnSetParamDstHdrValue(0x0133, peer, 0x0A000009);
    }
};

// 45 bytes: two leading ones, 40 of header elements 0x31 to 0x37, and a 3-byte body element. The
// destination set in SetUp comes first, then the board's own type, MAC and address.
TEST_F(ParamMsg, PresenceReplyBytes)
{
    const Bytes want = {0x02, 0x14, 0x31, 0x02, 0x00, 0x00, 0x32, 0x02, 0x01, 0x33, 0x33, 0x06,
                        0x02, 0x00, 0x00, 0x00, 0x00, 0x09, 0x34, 0x04, 0x0A, 0x00, 0x00, 0x09,
                        0x35, 0x02, 0x05, 0x28, 0x36, 0x06, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                        0x37, 0x04, 0xC0, 0xA8, 0x01, 0x05, 0x21, 0x01, 0x00};
    u8 b[64];
    param_state().session_id = 0x7777; // presence carries session 0 whatever the session
    ASSERT_EQ(45u, ptPktCmnMakeParamPresenceMsg(b, 1, 0));
    EXPECT_EQ(want, Bytes(b, b + 45));
    // The second argument is inverted in the last byte: 1 writes 0 and 0 writes 1. The third one
    // selects message 0x11 with body element 0x11 instead of 0x14 with 0x21.
    ptPktCmnMakeParamPresenceMsg(b, 0, 0);
    EXPECT_EQ((Bytes{0x21, 0x01, 0x01}), Bytes(b + 42, b + 45));
    ptPktCmnMakeParamPresenceMsg(b, 1, 1);
    EXPECT_EQ(0x11, b[1]);
    EXPECT_EQ((Bytes{0x11, 0x01, 0x00}), Bytes(b + 42, b + 45));
    ptPktCmnMakeParamSessionStartMsg(b, 1, 0);
    EXPECT_EQ(0x24, b[1]);
    EXPECT_EQ((Bytes{0x31, 0x02, 0x77, 0x77}), Bytes(b + 2, b + 6));
    EXPECT_EQ(0u, ptPktCmnMakeParamGeneralMsg(nullptr, 0, 0x14, 0, 0, nullptr, 0, 1));
}

TEST_F(ParamMsg, HeaderParserAndElementSearch)
{
    u8 b[64];
    u32 n = ptPktCmnMakeParamGeneralMsg(b, 1, 0x21, 0x1234, 0x0528, pt_local_mac(),
                                        0xC0A80105, 1);
    u16 sid = 0, dt = 0, st = 0;
    u8 dmac[6], smac[6];
    u32 dip = 0, sip = 0;
    // The parser starts behind the two leading bytes and returns how many bytes of header elements
    // it took, 40 here, which is also where the body begins.
    EXPECT_EQ(40u, ptPktCmnGetParamHeader(b + 2, n - 2, &sid, &dt, dmac, &dip, &st, smac, &sip, 1));
    EXPECT_EQ(0x1234, sid);
    EXPECT_EQ(0x0528, dt);
    EXPECT_EQ(0xC0A80105u, dip);
    EXPECT_EQ(0, std::memcmp(dmac, pt_local_mac(), 6));
    // v starts at 9 so that the 0 read from the message can be told from no write at all.
    u8 len = 0, v = 9;
    EXPECT_EQ(40, ptPktCmnFindAndGetParamTLV(b + 2, (u16)(n - 2), 17, &len, &v, 1));
    EXPECT_EQ(1, len);
    EXPECT_EQ(0, v);

    // Malformed headers stop the parse where the fault is.
    struct Case {
        Bytes in;
        u32 read;
    } cases[] = {
        {{0x31, 0x02, 0x12, 0x34}, 4},
        {{0x31, 0x03, 0x12, 0x34, 0x56}, 0},       // wrong size for a session id
        {{0x31, 0x02, 0x12}, 0},                   // value past the end
        {{0x34, 0x04, 1, 2, 3, 4, 0x11, 0x01, 0x01}, 6},
        {{0x33, 0x06, 1, 2, 3}, 0},
    };
    // The result is the offset where parsing stopped. In the fourth case the address element takes
    // 2 + 4 = 6 bytes and 0x11, not a header element, ends the header.
    for (const auto &c : cases) {
        sid = 0;
        EXPECT_EQ(c.read, ptPktCmnGetParamHeader(c.in.data(), (u32)c.in.size(), &sid, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr, 1));
    }
    // A value longer than the destination is cut to it; one past the list is not found.
    const u8 list[] = {0x11, 0x04, 1, 2, 3, 4, 0x21, 0x05, 1};
    u8 one[1] = {0};
    // The length reported is the element's own 4, not the single byte copied, so a caller must not
    // take it as the amount of valid data in its buffer.
    EXPECT_EQ(0, ptPktCmnFindAndGetParamTLV(list, sizeof list, 0x11, &len, one, sizeof one));
    EXPECT_EQ(4, len);
    EXPECT_EQ(1, one[0]);
    EXPECT_EQ(-1, ptPktCmnFindAndGetParamTLV(list, sizeof list, 0x21, &len, one, sizeof one));
}

TEST(ParamIdentity, DeviceTypeSequenceAndHex)
{
    EXPECT_EQ(0x0528, ptPktCmnGetParamMyDevType());
    EXPECT_EQ(5, ptPktCmnGetParamMyCPUType());
    // The numbers run up to 65520 and go on at 1, skipping 0. Installing a new session ID takes
    // the next number from the same counter, hence 2.
    param_state().seq = 65519;
    EXPECT_EQ(65520, ptPktCmnGetParamNextSessionSeqNum());
    EXPECT_EQ(1, ptPktCmnGetParamNextSessionSeqNum());
    EXPECT_EQ(2, ptPktCmnInstallParamNewSessionID());
    EXPECT_EQ(2, ptPktCmnGetParamSessionID());
    EXPECT_EQ(0x3C, ptPktCmnGetByteValueFromByteHexString((const u8 *)"3c"));
    // A character that is no hex digit, or a missing second one, counts as 0 in the low half: "3x"
    // gives 0x30 and "A" gives 0xA0.
    EXPECT_EQ(0x30, ptPktCmnGetByteValueFromByteHexString((const u8 *)"3x"));
    EXPECT_EQ(0xA0, ptPktCmnGetByteValueFromByteHexString((const u8 *)"A"));
    EXPECT_EQ(0, ptPktCmnGetByteValueFromByteHexString(nullptr));
    const u8 v[] = {0x41, 0x01, 0x05};
    EXPECT_EQ(-1, ptPktCmnWriteParamFromMsgData(v, sizeof v));
    EXPECT_EQ(0, ptPktCmnWriteParamFromMsgData(nullptr, 0));
}

} // namespace
