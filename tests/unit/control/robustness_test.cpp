// Malformed orders: every handled code with random element lists and
// length fields that run past the datagram. Under the sanitizers any read
// outside the message shows.
#include "fixture.h"
#include "control/devstate.h"
#include "control/callidstate.h"
#include "control/regstate.h"

#include <random>

#include "board/reboot.h"
#include "runtime/config.h"

namespace {

struct Rebooted {};
void FakeReboot() { throw Rebooted{}; }

class RandomOrders : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        _InitDev();
        ASSERT_EQ(ConfigParamInit(), 0);
        // DHCP and remote mode: no order may change the identity, so
        // nothing reboots; a reboot would still be caught.
        ConfigSetParam("IF0DHCP", "DHCP");
        ConfigSetParam("IPMODE", "REMOTE");
        ConfigCommit();
        set_dhcp_mode(1);
        set_remote_mode(1);
        board_set_reboot_hook(FakeReboot);
        for (u32 i = 0; i < 8; i++)
            callid_state().call_id[i] = 0x01010101u * (i + 1);
    }
    void TearDown() override { board_set_reboot_hook(nullptr); }
};

TEST_F(RandomOrders, CrashNothing)
{
    static const u8 codes[] = {
        KLP_ORD_STATUS, KLP_ORD_RESTART, KLP_ORD_CHANNEL_STATE, KLP_ORD_LED_FLASH, KLP_ORD_BOARD_ATTRIBUTES,
        KLP_ORD_UPGRADE, KLP_ORD_KEST_INFO, KLP_MSG_POLLING, KLP_ORD_KEST_RESTART, KLP_MSG_CALLID_SET,
        KLP_ORD_END_OF_REGISTRATION, KLP_ORD_MESSAGE_EXIST, KLP_ORD_DELETE_ALL_USR_MSG, KLP_ORD_CURRENT_MEMORY,
        KLP_ORD_CONNECT, KLP_ORD_DISCONNECT, KLP_ORD_RTP_BAND, KLP_ORD_CM_MAC, KLP_ORD_STAT_REQ,
        KLP_ORD_LINE_CONTROL, KLP_ORD_PLAY_PROMPT, KLP_ORD_RECORD_START, KLP_ORD_RECORD_STOP, KLP_ORD_PLAY_START,
        KLP_ORD_PLAY_STOP, KLP_ORD_DELETE_MSG, KLP_ORD_MOH_PLAY_START, KLP_ORD_PREAMBLE_RECORD_START,
        KLP_ORD_PREAMBLE_RECORD_STOP, KLP_ORD_SEND_MSG_TO_VP, KLP_ORD_DELETE_VP_MSG, KLP_ORD_CHANGE_MSG_INFO,
        KLP_ORD_UMS_SEND_MSG, KLP_ORD_UMS_CHANGE_SENDER_ADDR, KLP_ORD_DELETE_ALL_SG, KLP_ORD_DELETE_ALL_USR,
        KLP_ORD_DEL_MSG_OF_STATION, KLP_ORD_CUT_ERROR_TONE, KLP_ORD_PLAY_PAUSE, KLP_ORD_PLAY_MSG_RW,
        KLP_ORD_PLAY_MSG_FF};
    std::mt19937 rng(20261221);
    u8 q[1024];
    for (int iter = 0; iter < 2500; iter++) {
        const u8 code = codes[rng() % sizeof codes];
        std::vector<u8> m(KLP_HDR_LEN);
        memcpy(m.data() + KLP_CALLID, &callid_state().call_id[rng() % 8], 4);
        m[KLP_SLOT] = static_cast<u8>(rng());
        m[KLP_TWO] = KLP_ENVELOPE_TWO;
        m[KLP_CODE] = code;
        // Elements: mostly well formed with random lengths, some garbage.
        const u32 n = rng() % 400;
        while (m.size() - KLP_IE < n) {
            u8 id = static_cast<u8>(rng() % 140);
            if (id == KLP_IE_SYSTEM_TIME)
                id = KLP_IE_SYSTEM_TIME + 1;   // the clock is not set from here
            m.push_back(id);
            if (id < KLP_IE_ONE_BYTE) {
                const u8 len = static_cast<u8>(rng() % 24 == 0 ? rng() : rng() % 12);
                m.push_back(len);
                for (u8 k = 0; k < len && m.size() < KLP_IE + n; k++)
                    m.push_back(static_cast<u8>(rng()));
            }
        }
        const u32 claimed = (rng() % 3 == 0) ? rng() % 0x10000 : n;
        m[KLP_LEN] = static_cast<u8>(claimed >> 8);
        m[KLP_LEN + 1] = static_cast<u8>(claimed);

        ASSERT_GT(ptMsgQWriteHeaderAll(q, PROT_RX, MPPPCmd, 12 + static_cast<u32>(m.size())), -1);
        ASSERT_GT(ptMsgQWriteParamType3(q, 2, nullptr, 0, m.data(), static_cast<u32>(m.size())), 0u);
        try {
            process_kalip_msg(q);
        } catch (const Rebooted &) {
            ADD_FAILURE() << "order 0x" << std::hex << int(code) << " rebooted the board";
        }
        // Keep the registration state and the queues as a test expects.
        g_bDownloading = 0;
        set_remote_mode(1);
        set_dhcp_mode(1);
        for (u32 i = 0; i < 8; i++)
            if (callid_state().call_id[i] == 0)
                callid_state().call_id[i] = 0x01010101u * (i + 1);
        if (iter % 16 == 0)
            SentMessages();
    }
}

} // namespace

namespace {

// What an order may change: the registration, the call ids and the
// addressing, the modes, and the stored settings that orders write.
std::string board_state()
{
    std::string s;
    auto add = [&](const void *p, size_t n) { s.append(static_cast<const char *>(p), n); };
    auto add_value = [&](auto v) { add(&v, sizeof v); };
    add(callid_state().call_id, sizeof callid_state().call_id);
    add(&callid_state().env_slot, sizeof callid_state().env_slot);
    add(&callid_state().wslot, sizeof callid_state().wslot);
    add(&callid_state().send_call_id, sizeof callid_state().send_call_id);
    add(&reg_state().callid_set, sizeof reg_state().callid_set);
    add(&reg_state().cadence_set, sizeof reg_state().cadence_set);
    add(&g_bDownloading, sizeof g_bDownloading);
    add_value(dhcp_mode());
    add_value(remote_mode());
    add_value(direct_send_mode());
    add_value(kest_ip());
    add_value(kest_netmask());
    add(str_kesp_ipaddr, sizeof str_kesp_ipaddr);
    add(str_kesp_macaddr, sizeof str_kesp_macaddr);
    add_value(null_packet());
    add(&reg_state().kesp_polls, sizeof reg_state().kesp_polls);
    add(&reg_state().event_polls, sizeof reg_state().event_polls);
    add_value(trace_switch(TR_MESSAGES));
    add_value(trace_switch(TR_CALLS));
    add_value(watchdog_switch());
    add(&dev_state().req_led_flash, sizeof dev_state().req_led_flash);
    for (const char *key : {"IF0DHCP", "IPMODE", "IF0IPADDRESS", "IF0IPGATEWAY", "IF0IPNETMASK", "KESPIPADDRESS",
                            "KESPIPNETMASK", "KESPMACADDRESS", "DIRECTSEND", "NULLPACKET", "BTENABLE", "RESETCAUSE",
                            "UPGRADE", "UPGR_SERV", "IF0DIFFSERV", "DIFFSERV_RTP"}) {
        char v[64] = "";
        ConfigGetParam(key, v, sizeof v);
        s += key;
        s += '=';
        s += v;
        s += '\n';
    }
    return s;
}

// The layout of a queued call-server order, worked out from the queue's
// message format: sender and kind, a big-endian parameter length from
// byte 4 on (12 to 1,020), then the order's subtype, the length of the
// address part at byte 10, the address part, the length of the order at
// 14 bytes past the address part, and the order: at least its 9-byte
// envelope, from a call id the board knows unless the code needs none.
bool well_formed_order(const u8 *q)
{
    if (q[0] != PROT_RX || q[1] != MPPPCmd)
        return false;
    const u32 plen = u32(q[2]) << 8 | q[3];
    if (plen < 12 || plen > 1020)
        return false;
    u16 a, b;
    u32 sub;
    memcpy(&sub, q + 4, 4);
    memcpy(&a, q + 10, 2);
    if (12u + a > plen)
        return false;
    memcpy(&b, q + 14 + a, 2);
    if (12u + a + b > plen || (sub != 2 && sub != 4) || b < KLP_HDR_LEN)
        return false;
    const u8 *order = q + 16 + a;
    const u8 code = order[KLP_CODE];
    if (code == 1 || code == 30 || code == 31)
        return true;
    static const u8 anySlot[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    if (memcmp(order, anySlot, 4) == 0)
        return true;
    for (u32 i = 0; i < 8; i++)
        if (memcmp(order, &callid_state().call_id[i], 4) == 0)
            return true;
    return false;
}

// A call-server poll from the call id of slot 2: answered at once.
void poll_order(u8 *q, u32 sub = 2)
{
    u8 m[9] = {0, 0, 0, 0, 0, 2, 0x1D, 0, 0};
    memcpy(m, &callid_state().call_id[2], 4);
    ASSERT_EQ(ptMsgQWriteHeaderAll(q, PROT_RX, MPPPCmd, 12 + sizeof m), 0);
    ASSERT_EQ(ptMsgQWriteParamType3(q, sub, nullptr, 0, m, sizeof m), 12 + sizeof m);
}

void put16be(u8 *p, u32 v)
{
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}
void put16host(u8 *p, u32 v)
{
    const u16 h = u16(v);
    memcpy(p, &h, 2);
}

// A poll broken in one way each: the board drops it, answers nothing and
// changes nothing, whatever the bytes around the broken field hold.
TEST_F(RandomOrders, MalformedCopiesOfAnAnsweredOrderAreDropped)
{
    u8 q[1024];
    for (u32 sub : {2u, 4u}) {
        memset(q, 0, sizeof q);
        poll_order(q, sub);
        ASSERT_TRUE(well_formed_order(q));
        process_kalip_msg(q);
        auto sent = SentMessages();
        ASSERT_EQ(sent.size(), 1u) << "sub " << sub;
        EXPECT_EQ(sent[0][KLP_CODE], 0x1D);
    }

    struct Case {
        const char *what;
        void (*breakIt)(u8 *q, std::mt19937 &rng);
    } const cases[] = {
        {"other sender", [](u8 *q, std::mt19937 &rng) { q[0] = u8(PROT_RX + 1 + rng() % 200); }},
        {"other kind", [](u8 *q, std::mt19937 &rng) { q[1] = u8(MPPPCmd + 1 + rng() % 200); }},
        {"parameters shorter than their fixed part", [](u8 *q, std::mt19937 &rng) { put16be(q + 2, rng() % 12); }},
        {"parameters longer than a message", [](u8 *q, std::mt19937 &rng) { put16be(q + 2, 1021 + rng() % 64000); }},
        {"address part past the parameters",
         [](u8 *q, std::mt19937 &rng) { put16host(q + 10, 10 + rng() % 900); }},
        {"order past the parameters", [](u8 *q, std::mt19937 &rng) { put16host(q + 14, 10 + rng() % 60000); }},
        {"other subtype",
         [](u8 *q, std::mt19937 &rng) {
             u32 sub;
             do
                 sub = u32(rng());
             while (sub == 2 || sub == 4);
             memcpy(q + 4, &sub, 4);
         }},
        {"order shorter than its envelope",
         [](u8 *q, std::mt19937 &rng) {
             const u32 b = rng() % KLP_HDR_LEN;
             put16host(q + 14, b);
             put16be(q + 2, 12 + b);
         }},
        {"unknown call id",
         [](u8 *q, std::mt19937 &rng) {
             static const u8 anySlot[4] = {0xAA, 0xBB, 0xCC, 0xDD};
             u8 id[4];
             bool known;
             do {
                 for (u8 &b : id)
                     b = u8(rng());
                 known = memcmp(id, anySlot, 4) == 0;
                 for (u32 i = 0; i < 8; i++)
                     known = known || memcmp(id, &callid_state().call_id[i], 4) == 0;
             } while (known);
             memcpy(q + 16, id, 4);
         }},
    };
    std::mt19937 rng(46);
    const std::string before = board_state();
    for (const Case &c : cases) {
        for (int i = 0; i < 50; i++) {
            // The bytes past the order are noise too.
            for (u8 &b : q)
                b = static_cast<u8>(rng());
            poll_order(q);
            c.breakIt(q, rng);
            ASSERT_FALSE(well_formed_order(q)) << c.what;
            process_kalip_msg(q);
            EXPECT_TRUE(SentMessages().empty()) << c.what;
            EXPECT_EQ(board_state(), before) << c.what;
        }
    }
}

TEST_F(RandomOrders, MalformedQueueMessagesAreDropped)
{
    std::mt19937 rng(77);
    u8 q[1024];
    const std::string before = board_state();
    for (int iter = 0; iter < 3000; iter++) {
        for (u8 &b : q)
            b = static_cast<u8>(rng());
        // Mostly the order's own header, so the parameter readers are reached.
        if (iter % 4 != 0) {
            q[0] = PROT_RX;
            q[1] = MPPPCmd;
        }
        // Random bytes that happen to make an order are what CrashNothing
        // is about.
        if (well_formed_order(q))
            continue;
        process_kalip_msg(q);
        ASSERT_TRUE(SentMessages().empty()) << "message " << iter;
        ASSERT_EQ(board_state(), before) << "message " << iter;
    }
}

} // namespace
