// Base sentences through the play-prompt order: the set's nation code picks
// the rules, forced answers send exactly their events, and orders whose
// arguments fall short or would overrun a sentence are refused.
#include "order_cases.h"
#include "channel/chanrec.h"
#include "prompt_env.h"

#include "prompts/base.h"

using namespace prompt_test;

namespace {

using NationCase = SentenceCase;

// Rows here go through the play order instead of calling a composer directly, so the nation is
// taken from the two-letter code of the set and not from a number passed in.
class NationRules : public SentenceTable {};

// The set holds exactly the prompts of the expected sentence: the order is
// played (event 164 alone) only when the composer built a list of just those
// prompts, and it starts with the first of them.
TEST_P(NationRules, SetCodeSelectsTheRules)
{
    const NationCase &c = GetParam();
    SpeakOnItsSet(c);
    // A prompt outside the expected list is not on the set and would put a 166 ahead of the 164,
    // which is how the wrong nation's rules are noticed.
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, c.phrase)}));
    // The first prompt is not always the phrase: for the same counts Korean starts with 161,
    // Swedish with 136 and Turkish with 104.
    EXPECT_EQ(ReadAhead(), Content(c.list.front()));
}

// Two 16-bit counts, high byte first: 21 new messages and 1 saved.
const std::vector<u8> kNew21Saved1 = {0, 21, 0, 1};
// Month, then day.
const std::vector<u8> kJune1 = {6, 1};

// One set of bytes is repeated across nations so that only the set code can change the result. For
// 21 new messages Danish says the unit before the ten (187, 104), Korean uses its own number words
// (161, 95) and the default says 104, 85. Code CS selects the Russian rules, and "--" falls back
// to the default ones. In the June date Russian drops the phrase and says 223, 119.
INSTANTIATE_TEST_SUITE_P(
    Sets, NationRules,
    ::testing::Values(
        NationCase{"danish_counts", "DM", 19, kNew21Saved1, {19, 187, 104, 136, 130, 19, 126, 137, 129}},
        NationCase{"korean_counts", "KR", 19, kNew21Saved1, {161, 95, 19, 136, 95, 19, 137}},
        NationCase{"norwegian_counts", "NW", 19, kNew21Saved1, {19, 104, 85, 136, 130, 19, 85, 137, 129}},
        NationCase{"swedish_counts", "SW", 19, kNew21Saved1, {136, 104, 85, 137, 85}},
        NationCase{"turkish_counts", "TK", 19, kNew21Saved1, {104, 85, 136, 129, 19, 85, 137, 129, 19}},
        NationCase{"russian_counts", "CS", 19, kNew21Saved1, {19, 104, 253, 136, 129, 45, 253, 137, 129}},
        NationCase{"no_nation_counts", "--", 19, kNew21Saved1, {19, 104, 85, 136, 130, 19, 85, 137, 129}},
        NationCase{"danish_date", "DM", 132, kJune1, {132, 148, 119}},
        NationCase{"korean_date", "KR", 132, kJune1, {132, 119, 85, 172, 173}},
        NationCase{"norwegian_date", "NW", 132, kJune1, {132, 148, 119}},
        NationCase{"spanish_date", "SP", 132, kJune1, {132, 119, 85}},
        NationCase{"swedish_date", "SW", 132, kJune1, {132, 148, 119}},
        NationCase{"turkish_date", "TK", 132, kJune1, {132, 85, 119}},
        NationCase{"russian_date", "CS", 132, kJune1, {223, 119}},
        NationCase{"no_nation_date", "--", 132, kJune1, {132, 119, 148}},
        NationCase{"korean_not_available", "KR", 212, {}, {223, 226, 227, 212}},
        NationCase{"korean_icr", "KR", 210, {0, 5}, {224, 225, 210}},
        NationCase{"spanish_icr", "SP", 210, {0, 5}, {210, 89}},
        NationCase{"korean_branch", "KR", 222, {}, {223, 225, 222}},
        NationCase{"korean_away_until_14_05", "KR", 215, {14, 5}, {223, 127, 149, 89, 170, 229, 227, 215}},
        NationCase{"russian_time", "CS", 131, {21, 1}, {104, 85, 201, 198, 204}},
        NationCase{"spanish_position", "SP", 177, {25}, {196, 104, 89, 197}}),
    [](const auto &info) { return std::string(info.param.name); });

struct ForcedCase {
    const char *name;
    const char *code;
    u16 phrase;
    std::vector<u8> args;
    bool missing;   // 166 before 164
};
void PrintTo(const ForcedCase &c, std::ostream *os) { *os << c.name; }

class ForcedAnswers : public PromptEnv, public ::testing::WithParamInterface<ForcedCase> {};

// Every prompt a sentence could name exists, yet the answer is forced and
// nothing is started: the read-ahead buffer keeps what it held.
TEST_P(ForcedAnswers, ExactlyTheirEventsWithEveryFilePresent)
{
    // The expected events follow from the row alone, since the set is filled the same way for
    // every row.
    const ForcedCase &c = GetParam();
    SetNation(1, c.code);
    // With prompts 1 to 260 present, a 166 cannot come from a missing file, only from the composer
    // refusing its arguments.
    for (int n = 1; n <= 260; n++)
        AddPrompt(1, n);
    // Ten bytes cover the nine letters and the terminator. The marker has to be in place before
    // the order is given, so that any read into the buffer would overwrite it.
    memcpy(chan_rec(kCh).voice_buf, "untouched", 10);
    Speak(c.phrase, c.args, 1);
    std::vector<Event> want;
    // Only the two position rows end with 164 alone; a refused sentence reports 166 first and 164
    // still follows.
    if (c.missing)
        want.push_back(Ev(166, c.phrase));
    want.push_back(Ev(164, c.phrase));
    EXPECT_EQ(Events(), want);
    EXPECT_EQ(ReadAhead(), "untouched");
    // An idle channel shows that the order ended without leaving a playback running.
    EXPECT_EQ(chan_rec(kCh).state, CH_IDLE);
}

// The refusals cover missing arguments, invalid nibbles, sentences that only Korean has, and byte
// counts that are too short, such as three octets of an address. The last row holds 200 bytes of
// 0x11, which is 400 digits: the sentence is refused as a whole and not cut to what would fit.
INSTANTIATE_TEST_SUITE_P(
    Sentences, ForcedAnswers,
    ::testing::Values(ForcedCase{"extension_empty", "--", 133, {}, true},
                      ForcedCase{"extension_invalid", "--", 133, {0xD1}, true},
                      ForcedCase{"forward_empty", "KR", 29, {}, true},
                      ForcedCase{"forward_invalid", "--", 29, {0x1E}, true},
                      ForcedCase{"extend_empty", "--", 209, {}, true},
                      ForcedCase{"extend_invalid", "KR", 209, {0xF0}, true},
                      ForcedCase{"call_from_outside_korean", "DM", 241, {0x12}, true},
                      ForcedCase{"call_to_outside_korean", "--", 242, {0x12}, true},
                      ForcedCase{"received_outside_korean", "CS", 236, {5, 15, 14, 35}, true},
                      ForcedCase{"position_without_nation", "--", 177, {5}, false},
                      ForcedCase{"position_of_an_unserved_nation", "KW", 177, {5}, false},
                      ForcedCase{"counts_of_two_bytes", "--", 19, {0, 3}, true},
                      ForcedCase{"date_of_one_byte", "KR", 132, {3}, true},
                      ForcedCase{"ip_of_three_octets", "--", 62, {10, 0, 0}, true},
                      ForcedCase{"digit_string_of_200_bytes", "--", 133, std::vector<u8>(200, 0x11), true}),
    [](const auto &info) { return std::string(info.param.name); });

// A body of the phrase code alone: the time sentence has no hour or minute
// to read and is refused, the extension sentence says its first word.
TEST_F(PromptEnv, PhraseCodeAloneGivesNoArguments)
{
    AddPrompts(3, {131, 96, 126});
    Speak(131, {}, -1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 131), Ev(164, 131)}));
    Speak(133, {}, -1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 133), Ev(164, 133)})) << "set 133 holds no prompt";
}

// Prompt 3 is spoken, through the existence check, for values out of range.
TEST_F(PromptEnv, OutOfRangeValuesSpeakPrompt3)
{
    // Prompts 30, 211 and 219 are left out on purpose: a sentence that still named one of those
    // phrases would report 166.
    AddPrompts(1, {3, 31, 33});
    // 0xD1 and 0xE1 each hold a nibble that is no digit, phrase 211 has no digits at all, and
    // phrase 33 is tried with a value too low (0) and one too high (65).
    for (const auto &[phrase, args] : std::vector<std::pair<u16, std::vector<u8>>>{
             {30, {0xD1}}, {211, {}}, {219, {0xE1}}, {31, {0, 201}}, {33, {0}}, {33, {65}}}) {
        Speak(phrase, args, 1);
        EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, phrase)})) << phrase;
    }
    // Empty arguments are not an invalid value for phrase 30: it starts with its own prompt and
    // not with prompt 3, whereas phrase 133 is refused when empty.
    AddPrompts(1, {30, 83});
    Speak(30, {}, 1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 30)}));
    EXPECT_EQ(ReadAhead(), Content(30));
}

// Checks only which composer is chosen from the phrase, byte count and nation; no sentence is
// built and no set is needed.
class BaseRows : public ::testing::TestWithParam<RouteCase> {};

TEST_P(BaseRows, PhraseCodeSelectsTheComposer)
{
    const RouteCase &c = GetParam();
    EXPECT_EQ(ppt_base_route(c.phrase, c.nbytes, c.nation), c.want);
}

// The byte count includes the set byte but not the phrase, so four bytes of message counts make 5.
// Phrases 212, 217 and 222 are tied to Korean in the routing itself and other nations get the
// plain start. Phrases 236, 241 and 242 reach their composer under the default nation too, which
// means that the refusal outside Korean is the composer's work. Phrases 18, 243 and 256 belong to
// no row and also get the plain start.
INSTANTIATE_TEST_SUITE_P(
    Phrases, BaseRows,
    ::testing::Values(RouteCase{"counts", 19, 5, 255, orz_ppt_YOU_HAVE},
                      RouteCase{"below_19", 18, 1, 255, orz_ppt_play_start},
                      RouteCase{"wakeup", 27, 3, 47, ppt_WAKEUP_TIME},
                      RouteCase{"icr_korean", 210, 1, 47, ppt_FWD_TO_ICR},
                      RouteCase{"icr_other", 210, 1, 89, ppt_FWD_TO_ICR_OTHER_NATION},
                      RouteCase{"not_available_korean", 212, 1, 47, ppt_USER_ISNOT_AVAILABLE},
                      RouteCase{"not_available_other", 212, 1, 255, orz_ppt_play_start},
                      RouteCase{"oof_korean", 217, 1, 47, ppt_USER_OOF_AT_HOME_BRANCH},
                      RouteCase{"branch_other", 222, 1, 19, orz_ppt_play_start},
                      RouteCase{"hunt_group", 219, 2, 255, ppt_PPT_PRESELECTED_07_08_211},
                      RouteCase{"until_time", 220, 3, 255, ppt_PPT_PRESELECTED_02_04_09},
                      RouteCase{"until_date", 216, 3, 255, ppt_PPT_PRESELECTED_03_05},
                      RouteCase{"received", 236, 5, 255, ppt_RECEIVED_TIME_IS},
                      RouteCase{"call_from", 241, 1, 255, ppt_CALL_FROM_XXXX},
                      RouteCase{"call_to", 242, 2, 255, ppt_CALL_TO_XXXX},
                      RouteCase{"between_rows", 243, 1, 47, orz_ppt_play_start},
                      RouteCase{"above_255", 256, 1, 47, orz_ppt_play_start}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
