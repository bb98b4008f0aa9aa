// The message-count sentence and its number speakers, against tables
// written by hand from the rules and examples of the sentence.
#include "prompt_env.h"

#include "prompts/base.h"

using namespace prompt_test;

namespace {

// Shared by two tables that call different speakers, each of which adds its words to a sentence
// that starts out empty.
struct SpeakerCase {
    const char *name;
    u16 count;
    // The nation in the first table; in the Russian one the kind of message, where 1 means new and
    // any other value tried, such as 0 or 7, means saved.
    u8 nation_or_kind;
    std::vector<u16> list;
};
void PrintTo(const SpeakerCase &c, std::ostream *os) { *os << c.name; }

class CountSpeaker : public ::testing::TestWithParam<SpeakerCase> {};

TEST_P(CountSpeaker, WordsOfTheCount)
{
    const SpeakerCase &c = GetParam();
    PptSentence s;
    // No argument bytes are supplied, because the count goes straight to the speaker below.
    ppt_sentence_init(s, c.nation_or_kind, 1, nullptr, 1, 19);
    orz_count_message(s, c.count, c.nation_or_kind);
    // Only the first s.count entries belong to the sentence, so the comparison stops there.
    EXPECT_EQ(std::vector<u16>(s.list, s.list + s.count), c.list);
}

// Thousands and hundreds are each a number followed by 113 or 112, and the thousands are not split
// further: 12000 is 96, 113. Korean drops a leading one (1001 is 113, 95), takes tens from 160 and
// units from 94 plus the unit, and puts 19 last. Danish uses 126 for a count of exactly 1, so 101
// still ends in 85. Zero adds no number word, which leaves Swedish and Turkish with an empty list.
INSTANTIATE_TEST_SUITE_P(
    Counts, CountSpeaker,
    ::testing::Values(SpeakerCase{"n1234_default", 1234, 255, {19, 85, 113, 86, 112, 105, 88}},
                      SpeakerCase{"n1234_korean", 1234, 47, {113, 86, 112, 162, 98, 19}},
                      SpeakerCase{"n1234_danish", 1234, 19, {19, 85, 113, 86, 112, 190, 105}},
                      SpeakerCase{"n21_default", 21, 255, {19, 104, 85}},
                      SpeakerCase{"n21_danish", 21, 19, {19, 187, 104}},
                      SpeakerCase{"n21_italian", 21, 43, {19, 177}},
                      SpeakerCase{"n21_korean", 21, 47, {161, 95, 19}},
                      SpeakerCase{"n100_korean", 100, 47, {112, 19}},
                      SpeakerCase{"n0_default", 0, 255, {19}},
                      SpeakerCase{"n0_swedish", 0, 79, {}},
                      SpeakerCase{"n0_turkish", 0, 83, {}},
                      SpeakerCase{"n12000_quotient_as_one_word", 12000, 255, {19, 96, 113}},
                      SpeakerCase{"n15_default", 15, 255, {19, 99}},
                      SpeakerCase{"n15_korean", 15, 47, {160, 99, 19}},
                      SpeakerCase{"n10_default", 10, 255, {19, 94}},
                      SpeakerCase{"n30_korean", 30, 47, {162, 19}},
                      SpeakerCase{"n1_italian", 1, 43, {19, 225}},
                      SpeakerCase{"n1_danish", 1, 19, {19, 126}},
                      SpeakerCase{"n101_danish_is_not_exactly_one", 101, 19, {19, 85, 112, 85}},
                      SpeakerCase{"n11_danish", 11, 19, {19, 95}},
                      SpeakerCase{"n48_italian", 48, 43, {19, 182}},
                      SpeakerCase{"n45_italian", 45, 43, {19, 106, 89}},
                      SpeakerCase{"n98_danish", 98, 19, {19, 194, 111}},
                      SpeakerCase{"n2100_korean", 2100, 47, {86, 113, 112, 19}},
                      SpeakerCase{"n1001_korean", 1001, 47, {113, 95, 19}}),
    [](const auto &info) { return std::string(info.param.name); });

class RussianSpeaker : public ::testing::TestWithParam<SpeakerCase> {};

TEST_P(RussianSpeaker, WordsFollowTheLastDigits)
{
    const SpeakerCase &c = GetParam();
    PptSentence s;
    // The nation is fixed at Russian, since the last field of the case holds the kind.
    ppt_sentence_init(s, 89, 1, nullptr, 1, 19);
    orz_cis_count_message(s, c.count, c.nation_or_kind);
    EXPECT_EQ(std::vector<u16>(s.list, s.list + s.count), c.list);
}

// A count ending in 1 uses 253 and the singular 129, endings 2 to 4 use 130, and the rest use 254.
// The number 11 goes with the rest, so it gives 95, 2, 254 although it ends in 1. Hundreds are
// single prompts from 244 upward, which makes 200 the prompt 245. The phrase 19 is not added here;
// the full sentence puts it in front.
INSTANTIATE_TEST_SUITE_P(
    Counts, RussianSpeaker,
    ::testing::Values(SpeakerCase{"new_1", 1, 1, {253, 136, 129}}, SpeakerCase{"new_2", 2, 1, {86, 1, 130}},
                      SpeakerCase{"new_5", 5, 1, {89, 1, 254}}, SpeakerCase{"new_21", 21, 1, {104, 253, 136, 129}},
                      SpeakerCase{"new_100", 100, 1, {244, 1, 254}},
                      SpeakerCase{"new_1001", 1001, 1, {85, 113, 253, 136, 129}},
                      SpeakerCase{"saved_22", 22, 0, {104, 86, 2, 130}},
                      SpeakerCase{"saved_11", 11, 0, {95, 2, 254}},
                      SpeakerCase{"new_25", 25, 1, {104, 89, 1, 254}},
                      SpeakerCase{"saved_30", 30, 0, {105, 2, 254}},
                      SpeakerCase{"saved_1234", 1234, 0, {85, 113, 245, 105, 88, 2, 130}},
                      SpeakerCase{"saved_kind_7_counts_as_saved", 3, 7, {87, 2, 130}}),
    [](const auto &info) { return std::string(info.param.name); });

// Splits both counts high byte first, so Counts(21, 1) is 0, 21, 0, 1.
std::vector<u8> Counts(u16 n, u16 s) { return {u8(n >> 8), u8(n), u8(s >> 8), u8(s)}; }

class YouHave : public GoldenTable {};
TEST_P(YouHave, Sentence) { CheckGolden(GetParam()); }

const auto F = compose_you_have;
// A count of 0xFFFF is treated like zero. A zero half is left out, and when both are zero the
// sentence is 135, with 19 before it only for the default and Russian rows. Russian joins two
// halves with 45, and Turkish closes each half with 19. Italian changes the word with the number:
// one new message uses 136, two use 223. Fewer than four argument bytes cannot hold both counts
// and are refused.
INSTANTIATE_TEST_SUITE_P(
    Counts, YouHave,
    ::testing::Values(
        G("n3_s5_default", F, 255, 19, Counts(3, 5), {19, 87, 136, 130, 19, 89, 137, 130}),
        G("n3_s5_korean", F, 47, 19, Counts(3, 5), {97, 19, 136, 99, 19, 137}),
        G("n3_s5_swedish", F, 79, 19, Counts(3, 5), {136, 87, 137, 89}),
        G("n3_s5_russian", F, 89, 19, Counts(3, 5), {19, 87, 1, 130, 45, 89, 2, 254}),
        G("n2_s1_default", F, 255, 19, Counts(2, 1), {19, 86, 136, 130, 19, 85, 137, 129}),
        G("none_default", F, 255, 19, Counts(0xFFFF, 0xFFFF), {19, 135}),
        G("none_italian", F, 43, 19, Counts(0xFFFF, 0xFFFF), {135}),
        G("none_korean", F, 47, 19, Counts(0, 0), {135}),
        G("none_turkish", F, 83, 19, Counts(0, 0xFFFF), {135}),
        G("none_russian", F, 89, 19, Counts(0, 0), {19, 135}),
        G("saved_only", F, 255, 19, Counts(0xFFFF, 3), {19, 87, 137, 130}),
        G("one_new_danish", F, 19, 19, Counts(1, 0), {19, 126, 136, 129}),
        G("one_new_italian", F, 43, 19, Counts(1, 0), {19, 225, 136, 129}),
        G("two_saved_italian", F, 43, 19, Counts(0, 2), {19, 86, 130, 224}),
        G("two_new_one_saved_italian", F, 43, 19, Counts(2, 1), {19, 86, 223, 130, 19, 225, 129, 137}),
        G("one_and_one_turkish", F, 83, 19, Counts(1, 1), {85, 136, 129, 19, 85, 137, 129, 19}),
        G("saved_21_russian", F, 89, 19, Counts(0, 21), {19, 104, 253, 137, 129}),
        G("one_new_russian", F, 89, 19, Counts(1, 0), {19, 253, 136, 129}),
        G("one_new_norwegian", F, 60, 19, Counts(1, 0), {19, 85, 136, 129}),
        G("new_21_saved_1_korean", F, 47, 19, Counts(21, 1), {161, 95, 19, 136, 95, 19, 137}),
        Refused("two_argument_bytes", F, 255, 19, {0, 3}),
        Refused("three_argument_bytes", F, 47, 19, {0, 3, 0}),
        Refused("no_argument_bytes", F, 255, 19, {})),
    GoldenName);

} // namespace
