// The role-composer families through the play-prompt order: the set's
// nation code picks the family, a sentence is played only when the set holds
// its prompts, and refused orders send their events with every file present.
#include "order_cases.h"
#include "channel/chanrec.h"
#include "prompt_env.h"

#include "prompts/prompts.h"
#include "prompts/families/families.h"

using namespace prompt_test;

namespace {

using FamilyCase = SentenceCase;

class RoleFamilies : public SentenceTable {};

// The set holds exactly the prompts of the expected sentence: one 164 and
// a start on its first prompt only when the family built a list of just
// those prompts.
TEST_P(RoleFamilies, SetCodeSelectsTheFamily)
{
    const FamilyCase &c = GetParam();
    SpeakOnItsSet(c);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, c.phrase)}));
    EXPECT_EQ(ReadAhead(), Content(c.list.front()));
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RoleFamilies,
    ::testing::Values(
        FamilyCase{"german_time", "GM", 131, {14, 35}, {131, 98, 327, 344}},
        FamilyCase{"german_ip", "GM", 62, {192, 168, 0, 1},
                   {62, 321, 112, 395, 138, 321, 112, 374, 138, 84, 138, 85}},
        FamilyCase{"german_slot", "GM", 309, {5, 30, 1}, {309, 89, 403, 403, 403, 403, 322, 403}},
        FamilyCase{"german_listened", "GM", 297, {9, 5, 12, 24}, {297, 93, 327, 89, 403, 403, 403, 438, 125}},
        FamilyCase{"french_counts", "FR", 19, {0, 2, 0, 3}, {19, 86, 136, 130, 19, 87, 130, 137}},
        FamilyCase{"french_ip", "FR", 62, {192, 168, 0, 1}, {62, 85, 93, 86, 138, 85, 90, 92, 138, 84, 138, 85}},
        FamilyCase{"polish_date", "PL", 132, {5, 25}, {132, 118, 167, 152}},
        FamilyCase{"polish_listened", "PL", 297, {9, 5, 12, 24}, {297, 409, 83, 89, 125, 167, 151}},
        FamilyCase{"australian_time", "AS", 131, {13, 45}, {131, 85, 106, 89, 127}},
        FamilyCase{"australian_listened", "AS", 297, {9, 5, 12, 24}, {297, 93, 89, 126, 125, 104, 151}},
        FamilyCase{"italian_position", "IT", 177, {128}, {196, 85, 112, 178, 197}},
        FamilyCase{"italian_message_for", "IT", 318, {1, 1, 0x25, 3, 2, 14, 35},
                   {296, 86, 89, 297, 98, 126, 105, 89}}),
    [](const auto &info) { return std::string(info.param.name); });

// Phrase 241 without a set byte plays the whole of set 1; with one, the
// single prompt 241 of the named set.
TEST_F(PromptEnv, RoleFamilyPlaysSet1OrPrompt241)
{
    SetNation(1, "GM");
    SetNation(2, "GM");
    AddPrompts(1, {5, 9});
    AddPrompts(2, {241});
    Speak(241, {}, -1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(5));
    Speak(241, {}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(241));
}

struct RefusedCase {
    const char *name;
    const char *code;
    u16 phrase;
    std::vector<u8> args;
};
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class RoleRefusals : public PromptEnv, public ::testing::WithParamInterface<RefusedCase> {};

// Every prompt a sentence could name exists, yet the order is refused:
// reset, 166 and 164, nothing started.
TEST_P(RoleRefusals, RefusedWithEveryFilePresent)
{
    const RefusedCase &c = GetParam();
    SetNation(1, c.code);
    for (int n = 1; n <= 445; n++)
        AddPrompt(1, n);
    memcpy(chan_rec(kCh).voice_buf, "untouched", 10);
    Speak(c.phrase, c.args, 1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, c.phrase), Ev(164, c.phrase)}));
    EXPECT_EQ(ReadAhead(), "untouched");
    EXPECT_EQ(chan_rec(kCh).state, CH_IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RoleRefusals,
    ::testing::Values(RefusedCase{"german_extension_without_digits", "GM", 29, {}},
                      RefusedCase{"french_digit_d1", "FR", 133, {0xD1}},
                      RefusedCase{"polish_group_past_the_list", "PL", 318, {1, 5, 0x12}},
                      RefusedCase{"australian_time_group_of_one_byte", "AS", 318, {3, 1, 14}},
                      RefusedCase{"italian_date_group_of_one_byte", "IT", 318, {4, 1, 5}},
                      RefusedCase{"german_counts_of_two_bytes", "GM", 19, {0, 3}},
                      RefusedCase{"french_slots_past_255", "FR", 309, std::vector<u8>(300, 4)},
                      RefusedCase{"italian_digits_past_255", "IT", 292, std::vector<u8>(130, 0x11)}),
    [](const auto &info) { return std::string(info.param.name); });

// A missing prompt: the contract's 166 and 164, nothing played.
TEST_F(PromptEnv, RoleSentenceWithAMissingPrompt)
{
    SetNation(3, "GM");
    AddPrompts(3, {131, 98, 327});
    Speak(131, {14, 35}, 3);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 131), Ev(164, 131)}));
}

// The console's override replaces the counts of the order.
TEST_F(PromptEnv, RoleCountsFollowTheConsoleOverride)
{
    SetNation(2, "GM");
    AddPrompts(2, {19, 98, 277, 130, 96, 136, 97, 137});
    set_ppt_msg_flag(12);
    Speak(19, {0, 1, 0, 1}, 2);
    set_ppt_msg_flag(0);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 19)}));
    Speak(19, {0, 1, 0, 1}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 19), Ev(164, 19)})) << "the order's counts need 322";
}

// A channel without a DSP connection: the family says so and sends nothing.
TEST_F(PromptEnv, RoleFamilyWithoutDspConnection)
{
    const std::vector<u8> o = Order(131, {14, 35}, 1);
    for (ppt_family family : {process_ppt_msg_GM, process_ppt_msg_FR, process_ppt_msg_PL, process_ppt_msg_AS,
                              process_ppt_msg_IT}) {
        chan_set_conn_id(4, -1);
        family(4, o.data());
        EXPECT_EQ(Console(), "F> dsp[4] is not ready to play prompt message\r\n");
        EXPECT_TRUE(Events().empty());
    }
}

} // namespace
