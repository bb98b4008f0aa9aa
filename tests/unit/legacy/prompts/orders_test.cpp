// The older program's play-prompt order: only sets 1 to 3 speak by their
// nation (the German set by its own family), phrase 241 from set 1, the
// enter-password sentence, the play-all bound and the nations that a
// reload keeps.
#include "../../prompts/prompt_env.h"

#include "legacy/prompts/german.h"
#include "prompts/base.h"

#include <algorithm>

using namespace prompt_test;

namespace {

class LegacyOrders : public PromptEnv {};

// 21:05 as the German family says it, and as the base composers do.
TEST_F(LegacyOrders, GermanFamilyOnSetsOneToThreeOnly)
{
    const std::vector<u16> german = Compose(compose_time_is_CT_GERMANY, 28, 131, {21, 5}).list;
    const std::vector<u16> base = Compose(compose_time_is, 255, 131, {21, 5}).list;
    ASSERT_EQ(german, (std::vector<u16>{131, 104, 85, 84, 89}));
    ASSERT_TRUE(std::any_of(base.begin(), base.end(), [&](u16 p) {
        return std::find(german.begin(), german.end(), p) == german.end();
    })) << "the base sentence needs a prompt the German one does not";
    for (int set : {2, 4}) {
        SetNation(set, "GM");
        for (u16 p : german)
            AddPrompt(set, p);
    }
    Speak(131, {21, 5}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 131)}));
    EXPECT_EQ(ReadAhead(), Content(131));
    EXPECT_EQ(get_nation_id(2), 28);
    EXPECT_EQ(get_nation_id(4), 255);
    Speak(131, {21, 5}, 4);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 131), Ev(164, 131)}));
}

TEST_F(LegacyOrders, Phrase241FromSetOneWithOrWithoutArguments)
{
    SetNation(1, "GM");
    SetNation(2, "ZQ");
    AddPrompts(1, {3});
    AddPrompts(2, {3, 241});
    // Set 2 holds 241, set 1 does not: an order naming set 2 still asks set 1.
    Speak(241, {7}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 241), Ev(164, 241)}));
    AddPrompt(1, 241);
    Speak(241, {7}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(241));
}

TEST_F(LegacyOrders, EnterPasswordAndPlayAllBound)
{
    SetNation(1, "SW");
    SetNation(2, "GM");
    SetNation(3, "ZQ");
    for (int set : {1, 3})
        AddPrompts(set, {10, 255});
    // Sweden: 255 itself; any other set: 10, though it holds 255.
    Speak(255, {}, 1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 255)}));
    EXPECT_EQ(ReadAhead(), Content(255));
    Speak(255, {}, 3);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 255)}));
    EXPECT_EQ(ReadAhead(), Content(10));
    EXPECT_EQ(ppt_play_all_last, 354);
    PptSentence s;
    ppt_sentence_init(s, 1, 0, nullptr, 3, 241);
    AddPrompts(3, {354, 355, 999});
    compose_play_all(s);
    const std::vector<u16> listed(s.list, s.list + s.count);
    EXPECT_EQ(listed, (std::vector<u16>{10, 255, 354}));
}

// Phrases the older families answer otherwise than their tables.
TEST_F(LegacyOrders, FamilyPhrasesOfTheOlderProgram)
{
    SetNation(1, "CN");
    SetNation(2, "IS");
    SetNation(3, "GR");
    for (int set : {1, 2, 3})
        for (int n = 1; n <= 260; n++)
            AddPrompt(set, n);
    for (int set : {1, 2}) {
        Speak(242, {0x12}, set);
        EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 242), Ev(164, 242)})) << set;
    }
    Speak(236, {}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 236)}));
    EXPECT_EQ(ReadAhead(), Content(236));
    Speak(255, {}, 3);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 255)}));
    EXPECT_EQ(ReadAhead(), Content(10));
}

TEST_F(LegacyOrders, ReloadKeepsTheNationOfAnUnmatchedHighSet)
{
    SetNation(5, "GM");
    SetNation(2, "GM");
    EXPECT_EQ(ppt_set_id(4), 28);
    SetNation(5, "??");
    SetNation(2, "??");
    EXPECT_EQ(ppt_set_id(4), 28) << "sets 4 to 6 keep what they had";
    EXPECT_EQ(ppt_set_id(1), 255);
    EXPECT_EQ(get_nation_id(5), 255) << "and are spoken without a nation";
}

} // namespace
