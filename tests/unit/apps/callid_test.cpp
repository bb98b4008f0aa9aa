// Call-id set with the voice channels and mail bound: the status answer, the
// busy check and the sender address (the rest is tested with board control).
#include "tests/unit/control/callid_fixture.h"
#include "control/callidstate.h"

#include "control/regstate.h"
#include "channel/chanrec.h"
#include "console/console.h"
#include "mail/mail.h"
#include "prompts/prompts.h"
#include "web/web.h"

#include <arpa/inet.h>

#include "control/boardorders.h"
#include "mail/mail.h"
#include "runtime/config.h"

namespace {

TEST_F(CallIdSet, SlotListGivesTheCallIdsAndTheStatusAnswer)
{
    // Element 3 with 12 bytes: two whole entries, two bytes left over.
    Take({1, 6, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
          3, 12, 0, 0xA1, 0xA2, 0xA3, 0xA4, 1, 0xB1, 0xB2, 0xB3, 0xB4, 9, 9,
          72, 2, 0x00, 0x05});
    const u8 id0[4] = {0xA1, 0xA2, 0xA3, 0xA4}, id1[4] = {0xB1, 0xB2, 0xB3, 0xB4};
    EXPECT_EQ(memcmp(&callid_state().call_id[0], id0, 4), 0);
    EXPECT_EQ(memcmp(&callid_state().call_id[1], id1, 4), 0);
    EXPECT_EQ(callid_state().call_id[2], 0u);
    EXPECT_EQ(reg_state().callid_set, 1);
    EXPECT_EQ(callid_state().env_slot, 4);
    EXPECT_EQ(reg_state().retry_ticks, 12005);
    EXPECT_EQ(reg_state().reset_cause, 99);

    auto sent = SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<u8> &m = sent[0];
    EXPECT_EQ(m[KLP_CODE], 0x00);
    EXPECT_EQ(memcmp(m.data(), id0, 4), 0);
    EXPECT_EQ(m[KLP_SLOT], 4);
    // Element 72 first (4 bytes), then the 188 status bytes.
    ASSERT_EQ(m.size(), 9u + 4u + 188u);
    const u8 slot_ie[4] = {72, 2, 0x00, 0x05};
    EXPECT_EQ(memcmp(&m[9], slot_ie, 4), 0);
    const u8 *st = &m[13];
    EXPECT_EQ(st[0], 6);
    EXPECT_EQ(st[3], 23);
    const u8 first_rtp[5] = {1, 0x1F, 0x42, 0xFF, 0xFF};   // channel 1, port 8002
    EXPECT_EQ(memcmp(st + 5, first_rtp, 5), 0);
    const u8 last_rtcp[5] = {8, 0x1F, 0x5F, 0xFF, 0xFF};   // channel 8, port 8031
    EXPECT_EQ(memcmp(st + 45 + 2 + 35, last_rtcp, 5), 0);
    EXPECT_EQ(st[87], 1);
    EXPECT_EQ(memcmp(st + 114, "\x37\x0B" "18 DEC 2012", 13), 0);
    const u8 tail[5] = {127, 3, 3, 1, 1};
    EXPECT_EQ(memcmp(st + 183, tail, 5), 0);
}

TEST_F(CallIdSet, ForeignMacIsIgnoredBeforeTheBusyCheck)
{
    // A busy board would stop and wait for the hardware; a set meant for
    // another board must not get that far.
    chan_set_conn_id(2, 7);
    Take({1, 6, 0x00, 0x11, 0x22, 0x33, 0x44, 0x66, 3, 5, 0, 1, 2, 3, 4});
    EXPECT_EQ(reg_state().callid_set, 0);
    EXPECT_EQ(callid_state().call_id[0], 0u);
    EXPECT_TRUE(SentMessages().empty());
    chan_set_conn_id(2, -1);
}

struct SenderCase {
    const char *name;
    std::vector<u8> value;
    const char *address;
    const char *domain;
};

class SenderAddress : public CallIdSet, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(SenderAddress, IsTakenOrTheDefaultRestored)
{
    const SenderCase &c = GetParam();
    std::vector<u8> ies = {117, static_cast<u8>(c.value.size())};
    ies.insert(ies.end(), c.value.begin(), c.value.end());
    Take(ies);
    EXPECT_STREQ(g_sndemail, c.address);
    EXPECT_STREQ(g_domain_name, c.domain);
}

std::vector<u8> Bytes(const char *s, bool nul)
{
    std::vector<u8> v(s, s + strlen(s));
    if (nul)
        v.push_back(0);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Values, SenderAddress,
    ::testing::Values(
        SenderCase{"with_nul", Bytes("vm@corp.example", true), "vm@corp.example", "corp.example"},
        SenderCase{"without_nul", Bytes("vm@corp.example", false), "vm@corp.example", "corp.example"},
        SenderCase{"no_at_sign", Bytes("voicemail", true), MAIL_DEFAULT_SENDER, MAIL_DEFAULT_DOMAIN},
        SenderCase{"first_byte_zero", std::vector<u8>{0, 'a', '@', 'b'}, MAIL_DEFAULT_SENDER,
                   MAIL_DEFAULT_DOMAIN},
        // 60 characters: the copy stops at the field's 39.
        SenderCase{"too_long",
                   Bytes("abcdefghijklmnopqrstuvwxyz@0123456789012345678901234567890123", true),
                   "abcdefghijklmnopqrstuvwxyz@012345678901", "012345678901"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
