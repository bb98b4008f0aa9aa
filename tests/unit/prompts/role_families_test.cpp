// The role-composer families (German, French, Polish, Australian English,
// Italian): one phrase table for all five, each family's sentences against
// tables written by hand from its Part's rules and examples, the console's
// count override, and number decoders that read each speaker's words back.
#include "prompt_env.h"
#include "channel/chanrec.h"

#include <functional>

#include "runtime/trace.h"
#include "prompts/families/role.h"

using namespace prompt_test;

namespace {

// Composes one phrase through the given family and hands back the outcome and a copy of the words.
// The flag set with set_ppt_msg_flag also feeds the result for phrase 19, so a caller that wants
// the order's own counts must clear it first.
Composed RoleCompose(const RoleFamily &f, u16 phrase, const std::vector<u8> &args, int nbytes = -1)
{
    PptSentence s;
    // The byte count includes one byte besides the arguments: four count bytes make nbytes 5, the
    // value the role table test uses for phrase 19. Passing nbytes explicitly lets a case state a
    // length that differs from its argument list.
    const u16 nb = nbytes < 0 ? static_cast<u16>(args.size() + 1) : static_cast<u16>(nbytes);
    ppt_sentence_init(s, f.nation, nb, args.data(), 1, phrase);
    ppt_role_compose(f, s);
    // An overflow counts as a refusal whatever outcome the composer left. The words must be copied
    // here because the sentence is local to this function.
    return {s.overflow ? PptOutcome::Refuse : s.outcome, std::vector<u16>(s.list, s.list + s.count)};
}

// One hand-written expectation. nbytes of -1 means the length follows from args, as RoleCompose
// works it out.
struct RoleCase {
    std::string name;
    const RoleFamily *family;
    u16 phrase;
    std::vector<u8> args;
    std::vector<u16> list;   // empty with Refuse: refused
    PptOutcome outcome = PptOutcome::Play;
    int nbytes = -1;
};
// GoogleTest finds this overload by argument type and prints the case's name in a failure instead
// of dumping the bytes of the struct.
void PrintTo(const RoleCase &c, std::ostream *os) { *os << c.name; }

// A case that must play, with its length taken from the arguments. The list includes everything
// spoken, so it usually starts with the phrase itself, but not where a family opens with another
// word: phrase 177 starts with 196.
RoleCase R(std::string name, const RoleFamily &f, u16 phrase, std::vector<u8> args, std::vector<u16> list)
{
    return {std::move(name), &f, phrase, std::move(args), std::move(list)};
}
// A case that plays with a stated nbytes, for roles that decide by the length. With seven argument
// bytes and nbytes 8 the German count sentence leaves out the urgent part, which it speaks when
// nbytes is 7.
RoleCase RN(std::string name, const RoleFamily &f, u16 phrase, std::vector<u8> args, int nbytes,
            std::vector<u16> list)
{
    return {std::move(name), &f, phrase, std::move(args), std::move(list), PptOutcome::Play, nbytes};
}
// A case that must be refused. Its list stays empty and is not compared.
RoleCase Refuse(std::string name, const RoleFamily &f, u16 phrase, std::vector<u8> args)
{
    return {std::move(name), &f, phrase, std::move(args), {}, PptOutcome::Refuse};
}

// Shared by the five family suites and the mixed one. The suites differ just in their rows, so a
// new case needs a table line and no new code.
class RoleSentences : public ::testing::TestWithParam<RoleCase> {
protected:
    void SetUp() override
    {
        // The override flag is state outside the sentence. A value left from another test would
        // replace the counts in the rows for phrase 19.
        set_ppt_msg_flag(0);
    }
};

// The outcome is asserted first, so a wrong refusal ends the case before the lists are compared.
// For an expected refusal the words already built are ignored, and a composer may stop halfway
// through a sentence.
TEST_P(RoleSentences, Sentence)
{
    const RoleCase &c = GetParam();
    const Composed got = RoleCompose(*c.family, c.phrase, c.args, c.nbytes);
    ASSERT_EQ(got.outcome, c.outcome);
    if (c.outcome == PptOutcome::Play) {
        EXPECT_EQ(got.list, c.list);
    }
}

// Packs new then saved counts, high byte first: Counts(2, 3) gives 0, 2, 0, 3 and Counts(1001, 0)
// gives 3, 233, 0, 0.
std::vector<u8> Counts(u16 n, u16 s) { return {u8(n >> 8), u8(n), u8(s >> 8), u8(s)}; }
// The urgent count goes last in the bytes although it is spoken first. These six bytes make nbytes
// 7, the length at which the urgent part is spoken.
std::vector<u8> Counts3(u16 n, u16 s, u16 u) { return {u8(n >> 8), u8(n), u8(s >> 8), u8(s), u8(u >> 8), u8(u)}; }

// References, not copies, so the pointer that a case stores is the address of the family object
// itself.
const RoleFamily &GM = kRoleGM;
const RoleFamily &FR = kRoleFR;
const RoleFamily &PL = kRolePL;
const RoleFamily &AS = kRoleAS;
const RoleFamily &IT = kRoleIT;

// Digit arguments are read by half byte: 0x1A gives 85, 84, a zero half ends the digits, and D is
// refused. The address of phrase 63 maps the same halves differently, with 0 as 84 and A as 139.
// Phrase 318 takes groups of kind, length and data: 1, 1, 0x12 speaks 296, 85, 86, while 1, 4,
// 0x12 is refused because its length runs past the end. Each row names one family, picked where
// that family shares the behaviour shown.
INSTANTIATE_TEST_SUITE_P(
    Shared, RoleSentences,
    ::testing::Values(
        R("digits_1a", GM, 133, {0x1A}, {133, 85, 84}),
        R("digits_star_hash", FR, 29, {0xBC, 0x90}, {29, 53, 56, 93}),
        Refuse("digits_invalid", PL, 209, {0xD1}),
        R("speed_without_digits", AS, 30, {}, {30, 84}),
        Refuse("forward_without_digits", IT, 29, {}),
        R("park_without_digits", GM, 269, {}, {269}),
        R("mailbox_without_digits", FR, 292, {}, {292}),
        R("mac", PL, 63, {0x00, 0x1A, 0xFF, 0x01, 0x02, 0x03}, {63, 84, 84, 85, 139, 144, 144, 84, 85, 84, 86, 84, 87}),
        Refuse("mac_five_bytes", GM, 63, {1, 2, 3, 4, 5}),
        R("message_for_no_groups", GM, 318, {}, {297}),
        R("message_for_german", GM, 318, {1, 1, 0x12, 3, 2, 14, 35, 4, 2, 3, 15}, {296, 85, 86, 297, 98, 327, 344, 429, 116}),
        R("message_for_french_time", FR, 318, {2, 0, 3, 2, 1, 1}, {296, 297, 258, 257, 258}),
        R("message_for_polish_date", PL, 318, {4, 2, 5, 25}, {297, 118, 167, 152}),
        Refuse("message_for_overrun", AS, 318, {1, 4, 0x12}),
        Refuse("message_for_one_byte_time", IT, 318, {3, 1, 14}),
        Refuse("message_for_one_byte_date", GM, 318, {4, 1, 3}),
        R("line_shared_105", FR, 31, {0, 105}, {31, 85, 84, 89}),
        R("line_shared_10", PL, 31, {0, 10}, {31, 85, 84}),
        R("line_shared_0", AS, 31, {0, 0}, {31}),
        R("line_shared_201", IT, 31, {0, 201}, {31, 3}),
        R("ip_shared", FR, 62, {192, 168, 0, 1}, {62, 85, 93, 86, 138, 85, 90, 92, 138, 84, 138, 85}),
        R("press_shared_7", PL, 264, {7}, {264, 91}),
        R("press_shared_10", AS, 264, {10}, {264, 3}),
        R("slot_shared", IT, 309, {5, 30, 1}, {309, 89, 85}),
        R("slot_shared_alone", FR, 309, {}, {309}),
        R("phrase_241_with_arguments", GM, 241, {0x12}, {241}),
        R("phrase_below_table", IT, 18, {}, {18}),
        R("phrase_above_table", PL, 319, {}, {319}),
        R("phrase_without_entry", AS, 212, {}, {212})),
    [](const auto &info) { return info.param.name; });

// Numbers from 21 to 99 that are not whole tens are single words from 331, nine to a decade: 45 is
// 353, since 22 / 9 is 2 and 22 % 9 is 4. A one before 112 or 113 is 321 in counts but 85 in
// positions. Days are 414 plus the day, so the 15th is 429. Day 0 or 32 drops out and leaves the
// month alone. A minute of 60 is still spoken as 108, while 61 is dropped.
INSTANTIATE_TEST_SUITE_P(
    German, RoleSentences,
    ::testing::Values(
        R("counts_2_3", GM, 19, Counts(2, 3), {19, 86, 136, 130, 19, 87, 137, 130}),
        R("counts_urgent_1", GM, 19, Counts3(2, 3, 1), {19, 322, 277, 129, 19, 86, 136, 130, 19, 87, 137, 130}),
        RN("counts_urgent_needs_nbytes_7", GM, 19, {0, 2, 0, 3, 0, 1, 0}, 8, {19, 86, 136, 130, 19, 87, 137, 130}),
        R("counts_none", GM, 19, Counts(0xFFFF, 0), {19, 135}),
        R("counts_1001", GM, 19, Counts(1001, 0), {19, 321, 113, 85, 136, 130}),
        R("counts_2345", GM, 19, Counts(0, 2345), {19, 86, 113, 87, 112, 353, 137, 130}),
        R("counts_100_and_21", GM, 19, Counts(100, 21), {19, 321, 112, 136, 130, 19, 331, 137, 130}),
        Refuse("counts_two_bytes", GM, 19, {0, 2}),
        R("line_0", GM, 31, {0, 0}, {31, 84}),
        R("line_105", GM, 31, {0, 105}, {31, 85, 84, 89}),
        R("line_201", GM, 31, {0, 201}, {31, 3}),
        R("position_5", GM, 177, {5}, {196, 89, 403, 197}),
        R("position_121", GM, 177, {121}, {196, 85, 112, 331, 403, 197}),
        R("position_100", GM, 177, {100}, {196, 85, 112, 403, 197}),
        R("cos_45", GM, 33, {45}, {33, 353}),
        R("cos_0", GM, 33, {0}, {3}),
        R("cos_20", GM, 33, {20}, {33, 104}),
        R("cos_100_says_nothing_more", GM, 33, {100}, {33}),
        R("icr_nbytes_3", GM, 210, {0, 29}, {210, 339}),
        R("icr_other_nbytes", GM, 210, {29}, {210, 84}),
        R("ip_192_168_0_1", GM, 62, {192, 168, 0, 1}, {62, 321, 112, 395, 138, 321, 112, 374, 138, 84, 138, 85}),
        R("ip_200_10_99_30", GM, 62, {200, 10, 99, 30}, {62, 86, 112, 138, 94, 138, 402, 138, 105}),
        R("time_14_35", GM, 131, {14, 35}, {131, 98, 327, 344}),
        R("time_no_argument", GM, 131, {}, {131, 84, 327}),
        R("time_hour_alone", GM, 213, {22}, {213, 332, 327}),
        R("time_hour_25", GM, 131, {25, 0}, {131, 84, 327}),
        R("time_minute_60", GM, 27, {24, 60}, {27, 334, 327, 108}),
        R("time_minute_61", GM, 131, {21, 61}, {131, 331, 327}),
        R("date_15_march", GM, 132, {3, 15}, {132, 429, 116}),
        R("date_month_13", GM, 214, {13, 31}, {214, 445, 114}),
        R("date_month_0", GM, 216, {0, 1}, {216, 415, 113}),
        R("date_day_0", GM, 132, {3, 0}, {132, 116}),
        R("date_day_32", GM, 132, {3, 32}, {132, 116}),
        Refuse("date_one_byte", GM, 132, {3}),
        R("press_3", GM, 264, {3}, {264, 330, 87}),
        R("press_10", GM, 264, {10}, {264, 330, 3}),
        R("slot_5_30_1", GM, 309, {5, 30, 1}, {309, 89, 403, 403, 403, 403, 322, 403}),
        R("slot_alone", GM, 309, {}, {309}),
        R("slot_last_byte_skipped", GM, 309, {18, 19}, {309, 102, 403, 403, 403, 403}),
        R("slot_of_40_bytes", GM, 309, std::vector<u8>(40, 2),
          [] {
              // Builds the expected list by the rule the short rows show: four 403 words after
              // each spoken byte, but one after the last. For 40 bytes that is 1 + 39 * 5 + 2 =
              // 198 words, which must still fit, while the 60-byte case below must be refused.
              std::vector<u16> l{309};
              for (int i = 0; i < 40; i++) {
                  l.push_back(86);
                  for (int k = 0; k < (i == 39 ? 1 : 4); k++)
                      l.push_back(403);
              }
              return l;
          }()),
        Refuse("slot_past_a_sentence", GM, 309, std::vector<u8>(60, 2)),
        R("listened_9_5_12_24", GM, 297, {9, 5, 12, 24}, {297, 93, 327, 89, 403, 403, 403, 438, 125}),
        Refuse("listened_three_bytes", GM, 297, {9, 5, 12})),
    [](const auto &info) { return info.param.name; });

// A one after a tens word is joined by 256: 71 is 109, 256, 258. Dates end the same pattern with
// 85 instead, so the 21st is 104, 256, 85. Hundred and thousand stand alone for one of them, which
// makes 1200 read 113, 86, 112. Hour 0 and hour 24 differ (84 and 83), and an hour above 24 is
// spoken as 84. New messages put 136 before the noun, saved ones put 137 after it.
INSTANTIATE_TEST_SUITE_P(
    French, RoleSentences,
    ::testing::Values(
        R("counts_2_3", FR, 19, Counts(2, 3), {19, 86, 136, 130, 19, 87, 130, 137}),
        R("counts_urgent_1", FR, 19, Counts3(0, 1, 1), {19, 85, 277, 129, 19, 85, 129, 137}),
        R("counts_none", FR, 19, Counts(0, 0), {135}),
        R("counts_21", FR, 19, Counts(21, 0), {19, 104, 256, 258, 136, 130}),
        R("counts_100", FR, 19, Counts(100, 0), {19, 112, 136, 130}),
        R("counts_1000", FR, 19, Counts(1000, 0), {19, 113, 136, 130}),
        R("counts_1200", FR, 19, Counts(1200, 0), {19, 113, 86, 112, 136, 130}),
        R("counts_2001", FR, 19, Counts(2001, 0), {19, 86, 113, 85, 136, 130}),
        R("counts_71", FR, 19, Counts(0, 71), {19, 109, 256, 258, 130, 137}),
        R("position_0", FR, 177, {0}, {196, 84, 197}),
        R("position_100", FR, 177, {100}, {196, 112, 197}),
        R("position_121", FR, 177, {121}, {196, 112, 104, 256, 258, 197}),
        R("position_235", FR, 177, {235}, {196, 86, 112, 105, 89, 197}),
        R("cos_35", FR, 33, {35}, {33, 105, 89}),
        R("cos_70", FR, 33, {70}, {33, 109}),
        R("icr_0", FR, 210, {}, {210, 84}),
        R("cos_120_says_nothing_more", FR, 33, {120}, {33}),
        R("time_14_35", FR, 131, {14, 35}, {131, 98, 257, 105, 89}),
        R("time_1_01", FR, 131, {1, 1}, {131, 258, 257, 258}),
        R("time_21_00", FR, 131, {21, 0}, {131, 104, 256, 258, 257, 83}),
        R("time_no_argument", FR, 131, {}, {131, 83, 257, 83}),
        R("time_hour_alone", FR, 215, {22}, {215, 104, 86, 257, 83}),
        R("time_hour_0", FR, 131, {0, 5}, {131, 84, 257, 89}),
        R("time_hour_24", FR, 131, {24, 5}, {131, 83, 257, 89}),
        R("time_hour_25", FR, 131, {25, 5}, {131, 84, 257, 89}),
        R("time_minute_60", FR, 131, {23, 60}, {131, 104, 87, 257}),
        R("time_minute_61", FR, 131, {23, 61}, {131, 104, 87, 257, 83}),
        R("date_1_may", FR, 132, {5, 1}, {132, 148, 118}),
        R("date_21", FR, 132, {5, 21}, {132, 104, 256, 85, 118}),
        R("date_31", FR, 132, {5, 31}, {132, 105, 256, 85, 118}),
        R("date_25", FR, 132, {5, 25}, {132, 104, 89, 118}),
        R("date_0", FR, 132, {5, 0}, {132, 84, 118}),
        R("date_32", FR, 132, {5, 32}, {132, 118}),
        R("listened", FR, 297, {9, 5, 12, 24}, {297, 93, 257, 89, 104, 88, 125})),
    [](const auto &info) { return info.param.name; });

// Two is 400 in counts, and whole hundreds from 200 are one word from 425. Thousands from 2000 up
// are 433 whatever their number, so 9999 is 433, 432, 111, 93 and cannot be read back. Hours are
// 400 plus the hour, with 424 for 0, 24 and 25. Minutes below ten get an 83 in front: 14:05 is
// 414, 83, 89. Dates name the month first, and the day uses the words of queue positions: 25 is
// 167, 152.
INSTANTIATE_TEST_SUITE_P(
    Polish, RoleSentences,
    ::testing::Values(
        R("counts_2_3", PL, 19, Counts(2, 3), {19, 400, 136, 130, 19, 87, 137, 130}),
        R("counts_none", PL, 19, Counts(0, 0), {135}),
        R("counts_12", PL, 19, Counts(12, 0), {19, 96, 136, 130}),
        R("counts_22", PL, 19, Counts(22, 0), {19, 104, 400, 136, 130}),
        R("counts_200", PL, 19, Counts(200, 0), {19, 425, 136, 130}),
        R("counts_1002", PL, 19, Counts(1002, 0), {19, 113, 400, 136, 130}),
        R("counts_1234", PL, 19, Counts(1234, 0), {19, 113, 425, 105, 88, 136, 130}),
        R("counts_2000", PL, 19, Counts(2000, 0), {19, 433, 136, 130}),
        R("counts_9999_thousands_not_spoken", PL, 19, Counts(9999, 0), {19, 433, 432, 111, 93, 136, 130}),
        R("counts_urgent_1", PL, 19, Counts3(0, 0, 1), {19, 85, 277, 129}),
        R("position_1", PL, 177, {1}, {196, 148, 197}),
        R("position_25", PL, 177, {25}, {196, 167, 152, 197}),
        R("position_34", PL, 177, {34}, {196, 168, 151, 197}),
        R("position_100", PL, 177, {100}, {196, 112, 147, 197}),
        R("position_200", PL, 177, {200}, {196, 86, 112, 147, 197}),
        R("position_30", PL, 177, {30}, {196, 168, 197}),
        R("cos_32", PL, 33, {32}, {33, 105, 400}),
        R("cos_2", PL, 33, {2}, {33, 400}),
        R("icr_0", PL, 210, {9, 0}, {210, 84}),
        R("cos_100", PL, 33, {100}, {33}),
        R("time_14_05", PL, 131, {14, 5}, {131, 414, 83, 89}),
        R("time_14_22", PL, 131, {14, 22}, {131, 414, 104, 400}),
        R("time_7_00", PL, 131, {7, 0}, {131, 407, 83, 83}),
        R("time_14_60", PL, 131, {14, 60}, {131, 414}),
        R("time_minute_2", PL, 131, {14, 2}, {131, 414, 83, 400}),
        R("time_hour_0", PL, 131, {0, 15}, {131, 424, 99}),
        R("time_hour_24", PL, 131, {24, 15}, {131, 424, 99}),
        R("time_hour_25", PL, 131, {25, 15}, {131, 424, 99}),
        R("time_no_argument", PL, 131, {}, {131, 424, 83, 83}),
        R("time_hour_alone", PL, 27, {9}, {27, 409, 83, 83}),
        R("date_1_may", PL, 132, {5, 1}, {132, 118, 148}),
        R("date_25_may", PL, 132, {5, 25}, {132, 118, 167, 152}),
        R("date_0", PL, 132, {5, 0}, {132, 118, 147}),
        R("date_30", PL, 132, {5, 30}, {132, 118, 168}),
        R("date_31", PL, 132, {5, 31}, {132, 118, 168, 148}),
        R("date_32", PL, 132, {5, 32}, {132, 118}),
        R("listened", PL, 297, {9, 5, 12, 24}, {297, 409, 83, 89, 125, 167, 151})),
    [](const auto &info) { return info.param.name; });

// Hours are turned to a twelve-hour clock with 126 or 127 at the end: 13:45 is 85, 106, 89, 127
// and 24:10 is 96, 94, 126. A minute of 0 or 60 adds no word. Dates put the month first and end on
// a day word counted from 147, so 25 is 104, 152, but day 30 is the single word 168. Position 100
// ends with an extra 84 where the count 100 does not.
INSTANTIATE_TEST_SUITE_P(
    Australian, RoleSentences,
    ::testing::Values(
        R("counts_2_3", AS, 19, Counts(2, 3), {19, 86, 136, 130, 19, 87, 137, 130}),
        R("counts_none", AS, 19, Counts(0, 0), {135}),
        R("counts_115", AS, 19, Counts(115, 0), {19, 85, 112, 99, 136, 130}),
        R("counts_2345", AS, 19, Counts(2345, 0), {19, 86, 113, 87, 112, 106, 89, 136, 130}),
        R("counts_100", AS, 19, Counts(100, 1), {19, 85, 112, 136, 130, 19, 85, 137, 129}),
        R("position_0", AS, 177, {0}, {196, 84, 197}),
        R("position_25", AS, 177, {25}, {196, 104, 89, 197}),
        R("position_100", AS, 177, {100}, {196, 85, 112, 84, 197}),
        R("cos_5", AS, 33, {5}, {33, 89}),
        R("cos_20", AS, 33, {20}, {33, 104}),
        R("cos_21", AS, 33, {21}, {33, 104, 85}),
        R("cos_25", AS, 33, {25}, {33, 104, 89}),
        R("cos_100", AS, 33, {100}, {33}),
        R("time_7_05", AS, 131, {7, 5}, {131, 91, 89, 126}),
        R("time_12_30", AS, 131, {12, 30}, {131, 96, 105, 127}),
        R("time_13_45", AS, 131, {13, 45}, {131, 85, 106, 89, 127}),
        R("time_24_10", AS, 131, {24, 10}, {131, 96, 94, 126}),
        R("time_0_00", AS, 131, {0, 0}, {131, 96, 126}),
        R("time_minute_60", AS, 131, {15, 60}, {131, 87, 127}),
        R("time_hour_25", AS, 131, {25}, {131, 96, 126}),
        R("time_no_argument", AS, 131, {}, {131, 96, 126}),
        R("time_three_bytes_phrase_alone", AS, 220, {9, 5, 1}, {220}),
        R("date_1_may", AS, 132, {5, 1}, {132, 118, 148}),
        R("date_25_may", AS, 132, {5, 25}, {132, 118, 104, 152}),
        R("date_31_may", AS, 132, {5, 31}, {132, 118, 105, 148}),
        R("date_0", AS, 132, {5, 0}, {132, 118, 147}),
        R("date_30", AS, 132, {5, 30}, {132, 118, 168}),
        R("date_32", AS, 132, {5, 32}, {132, 118}),
        R("listened", AS, 297, {9, 5, 12, 24}, {297, 93, 89, 126, 125, 104, 151})),
    [](const auto &info) { return info.param.name; });

// One and eight after a tens word merge into words from 177, two to a decade: 38 is 180 and 91 is
// 191. The count 1 is 225 only when it is the whole count; 101 ends in 85. The noun words change
// with it, 136 and 129 for one against 223 and 130 for more. Hour 24 depends on the minute: with
// one it is spoken as 84, alone as 104, 88, which is also the sentence without arguments.
INSTANTIATE_TEST_SUITE_P(
    Italian, RoleSentences,
    ::testing::Values(
        R("counts_1_1", IT, 19, Counts(1, 1), {19, 225, 136, 129, 19, 225, 129, 137}),
        R("counts_2_3", IT, 19, Counts(2, 3), {19, 86, 223, 130, 19, 87, 130, 224}),
        R("counts_none", IT, 19, Counts(0, 0), {135}),
        R("counts_21", IT, 19, Counts(21, 0), {19, 177, 223, 130}),
        R("counts_23", IT, 19, Counts(23, 0), {19, 104, 87, 223, 130}),
        R("counts_101", IT, 19, Counts(101, 0), {19, 85, 112, 85, 223, 130}),
        R("counts_121", IT, 19, Counts(121, 0), {19, 85, 112, 177, 223, 130}),
        R("counts_1000", IT, 19, Counts(1000, 0), {19, 85, 113, 223, 130}),
        R("counts_1001", IT, 19, Counts(1001, 0), {19, 85, 113, 85, 223, 130}),
        R("counts_98_99", IT, 19, Counts(98, 99), {19, 192, 223, 130, 19, 111, 93, 130, 224}),
        R("counts_urgent_2", IT, 19, Counts3(0, 0, 2), {19, 86, 277, 130}),
        R("position_0", IT, 177, {0}, {196, 197}),
        R("position_1", IT, 177, {1}, {196, 85, 197}),
        R("position_21", IT, 177, {21}, {196, 177, 197}),
        R("position_128", IT, 177, {128}, {196, 85, 112, 178, 197}),
        R("cos_21", IT, 33, {21}, {33, 177}),
        R("cos_45", IT, 33, {45}, {33, 106, 89}),
        R("cos_38", IT, 33, {38}, {33, 180}),
        R("icr_0", IT, 210, {9, 0}, {210}),
        R("icr_without_number_byte", IT, 210, {}, {210}),
        R("icr_91", IT, 210, {0, 91}, {210, 191}),
        R("cos_150", IT, 33, {150}, {33}),
        R("time_14_35", IT, 131, {14, 35}, {131, 98, 126, 105, 89}),
        R("time_14_00", IT, 131, {14, 0}, {131, 98}),
        R("time_22_58", IT, 131, {22, 58}, {131, 104, 86, 126, 184}),
        R("time_24_10", IT, 131, {24, 10}, {131, 84, 126, 94}),
        R("time_hour_24_alone", IT, 131, {24}, {131, 104, 88}),
        R("time_hour_25_with_minute", IT, 131, {25, 5}, {131, 84, 126, 89}),
        R("time_hour_25_alone", IT, 131, {25}, {131, 84}),
        R("time_hour_21_alone", IT, 131, {21}, {131, 177}),
        R("time_minute_60", IT, 131, {9, 60}, {131, 93, 126, 108}),
        R("time_minute_61", IT, 131, {9, 61}, {131, 93}),
        R("time_no_argument", IT, 27, {}, {27, 104, 88}),
        R("date_1_may", IT, 132, {5, 1}, {132, 148, 118}),
        R("date_31_may", IT, 132, {5, 31}, {132, 179, 118}),
        R("date_21", IT, 132, {5, 21}, {132, 177, 118}),
        R("date_28", IT, 132, {5, 28}, {132, 178, 118}),
        R("date_29", IT, 132, {5, 29}, {132, 104, 93, 118}),
        R("date_0", IT, 132, {5, 0}, {132, 84, 118}),
        R("date_32", IT, 132, {5, 32}, {132, 118}),
        R("listened", IT, 297, {14, 35, 5, 1}, {297, 98, 126, 105, 89, 148, 118})),
    [](const auto &info) { return info.param.name; });

// The phrase table is the same in all five families.
struct RoleRow {
    // The lookup key is the phrase together with its length, because the same phrase can have two
    // roles.
    u16 phrase;
    u16 nbytes;
    PptRole role;
};

// ppt_role_of takes no family, so one list covers all five. Phrase 241 shows why nbytes matters: 0
// gives PlayAll and 1 gives Single. Phrases 9 and 319 lie outside the table and 212 has no special
// role, and these fall back to Single. EXPECT keeps going, so one run reports each wrong row.
TEST(RoleTable, PhraseCodesAndTheirRoles)
{
    const RoleRow rows[] = {
        {18, 1, PptRole::Single},       {19, 5, PptRole::YouHave},      {20, 1, PptRole::Single},
        {27, 3, PptRole::Time},         {29, 2, PptRole::Digits},       {30, 1, PptRole::Digits},
        {31, 3, PptRole::QueuedCo},     {33, 2, PptRole::CosIcr},       {62, 5, PptRole::Ip},
        {63, 7, PptRole::Mac},          {131, 3, PptRole::Time},        {132, 3, PptRole::Date},
        {133, 2, PptRole::Digits},      {177, 2, PptRole::QueuePosition}, {209, 2, PptRole::Digits},
        {210, 3, PptRole::CosIcr},      {211, 2, PptRole::Digits},      {212, 1, PptRole::Single},
        {213, 3, PptRole::Time},        {214, 3, PptRole::Date},        {215, 3, PptRole::Time},
        {216, 3, PptRole::Date},        {217, 1, PptRole::Single},      {218, 2, PptRole::Digits},
        {219, 2, PptRole::Digits},      {220, 3, PptRole::Time},        {221, 1, PptRole::Single},
        {236, 5, PptRole::Single},      {241, 0, PptRole::PlayAll},     {241, 1, PptRole::Single},
        {242, 2, PptRole::Single},      {255, 1, PptRole::EnterPwd},    {264, 2, PptRole::PressX},
        {269, 1, PptRole::Digits},      {271, 2, PptRole::Digits},      {292, 2, PptRole::Digits},
        {297, 5, PptRole::WasListenTo}, {309, 2, PptRole::EnterSlot},   {318, 1, PptRole::MessageFor},
        {319, 1, PptRole::Single},      {9, 1, PptRole::Single},
    };
    for (const RoleRow &r : rows)
        EXPECT_EQ(ppt_role_of(r.phrase, r.nbytes), r.role) << r.phrase << " nbytes " << r.nbytes;
}

// -- The console's test override of the counts.

struct FlagCase {
    // The expected list depends on the family as well as the flag, because German adds an urgent
    // part that the other four leave out.
    const RoleFamily *family;
    u32 flag;
    std::vector<u16> list;
};

// A flag of n stands for n new and n + 1 saved messages: Polish with 4 says 88 and 89, four and
// five. Only the low 16 bits count, so 0x10005 speaks as 5.
TEST(RoleCounts, ConsoleOverrideReplacesTheCountsOfTheOrder)
{
    const FlagCase cases[] = {
        // German: urgent n + 2 first, then new n and saved n + 1.
        {&kRoleGM, 12, {19, 98, 277, 130, 19, 96, 136, 130, 19, 97, 137, 130}},
        {&kRoleFR, 12, {19, 96, 136, 130, 19, 97, 130, 137}},
        {&kRolePL, 4, {19, 88, 136, 130, 19, 89, 137, 130}},
        {&kRoleAS, 0x10005, {19, 89, 136, 130, 19, 90, 137, 130}},
        {&kRoleIT, 1, {19, 225, 136, 129, 19, 86, 130, 224}},
    };
    for (const FlagCase &c : cases) {
        // The flag must be set before composing, since the composer reads it at that moment.
        set_ppt_msg_flag(c.flag);
        // The order's own counts (and even their absence) do not matter.
        const Composed with = RoleCompose(*c.family, 19, Counts(7, 7));
        // With no arguments at all the sentence must still play. The override therefore has to
        // come before the length check, which refuses a two-byte count order in the German table.
        const Composed without = RoleCompose(*c.family, 19, {});
        // Cleared before the comparisons, so the flag of one family does not reach the next and a
        // failed check cannot leave it set.
        set_ppt_msg_flag(0);
        EXPECT_EQ(with.list, c.list) << int(c.family->nation);
        EXPECT_EQ(without.list, c.list) << int(c.family->nation);
    }
    set_ppt_msg_flag(0);
    // With the flag back at zero the order's own counts apply again. Two zeros give 135 alone
    // here, while German keeps 19 in front of it.
    EXPECT_EQ(RoleCompose(kRoleFR, 19, Counts(0, 0)).list, (std::vector<u16>{135}));
    EXPECT_EQ(RoleCompose(kRoleGM, 19, Counts(0, 0)).list, (std::vector<u16>{19, 135}));
}

// -- Decoders: the number a list of prompt words says, by each language's
// word rules, checked against every count the board can hold.

using Decoder = std::function<bool(const std::vector<u16> &, size_t &, u32 &)>;

// Lies far above the highest count checked, so a rejected list can never compare equal to the
// number that was spoken.
constexpr u32 kNoNumber = 0xFFFFFFFF;

// Reads from the largest unit down, with one index moving through the list. The caller has already
// checked that the first word is 19. A list with nothing after 19 decodes as 0.
u32 DecodeGerman(const std::vector<u16> &w)
{
    size_t i = 1;   // after 19
    u32 total = 0;
    for (u16 scale : {u16(113), u16(112)}) {
        // Looks one word ahead, because a figure means thousands or hundreds only when the scale
        // word follows it. If it does not, the index stays put and the same word is tried as the
        // next unit or as the rest.
        if (i + 1 < w.size() && w[i + 1] == scale) {
            // The figure one before hundred or thousand is its own word.
            if (w[i] != 321 && (w[i] < 86 || w[i] > 93))
                return kNoNumber;
            // The figure one needs its own branch, as 321 lies outside the run where subtracting
            // 84 gives the value.
            const u32 f = w[i] == 321 ? 1 : w[i] - 84u;
            total += f * (scale == 113 ? 1000 : 100);
            i += 2;
        }
    }
    // At most one word may remain, as a number below 100 is one word in German. For 2345 the list
    // 86, 113, 87, 112, 353 has given 2300 by now, and 353 adds (22 / 9 + 2) * 10 + 22 % 9 + 1 =
    // 45.
    if (i < w.size()) {
        const u16 p = w[i++];
        if (p == 322)
            total += 1;
        else if (p >= 85 && p <= 104)
            total += p - 84u;
        else if (p >= 105 && p <= 111)
            total += (p - 102u) * 10;
        else if (p >= 331 && p <= 402)
            total += ((p - 331u) / 9 + 2) * 10 + (p - 331u) % 9 + 1;
        else
            return kNoNumber;
    }
    // Words left over mean the list says more than one number, so it is rejected rather than read
    // in part.
    return i == w.size() ? total : kNoNumber;
}

// Unlike German, the scale words may stand without a figure and the tens take a second word, so
// the tail can be one, two or three words long.
u32 DecodeFrench(const std::vector<u16> &w)
{
    // Zero is spoken as 84, which the ranges below do not accept. It is valid only as the whole
    // number, hence the test on the size.
    if (w.size() == 2 && w[1] == 84)
        return 0;
    size_t i = 1;
    u32 total = 0;
    for (u16 scale : {u16(113), u16(112)}) {
        const u32 unit = scale == 113 ? 1000 : 100;
        // The bare scale word is tried before the pair. In 1200, which is 113, 86, 112, the first
        // round takes 113 alone and the second takes 86, 112 as two hundred.
        if (i < w.size() && w[i] == scale) {
            total += unit;   // one thousand, one hundred: the word alone
            i++;
        } else if (i + 1 < w.size() && w[i + 1] == scale && w[i] >= 86 && w[i] <= 93) {
            total += (w[i] - 84u) * unit;
            i += 2;
        }
    }
    if (i < w.size()) {
        const u16 p = w[i++];
        // Stops at 103, because 104 is twenty and may be followed by a unit. It belongs to the
        // tens branch.
        if (p >= 85 && p <= 103) {
            total += p - 84u;
        } else if (p >= 104 && p <= 111) {
            total += 20 + (p - 104u) * 10;
            // One after a tens word must be 256 followed by 258: 104, 256, 258 is 21. The size is
            // tested first so that a list ending in 256 is rejected without reading past its end.
            if (i < w.size() && w[i] == 256) {
                if (i + 1 >= w.size() || w[i + 1] != 258)
                    return kNoNumber;
                total += 1;
                i += 2;
            } else if (i < w.size()) {
                // 85 is not accepted directly after a tens word, since one is spoken through the
                // joined form above.
                if (w[i] < 86 || w[i] > 93)
                    return kNoNumber;
                total += w[i++] - 84u;
            }
        } else {
            return kNoNumber;
        }
    }
    return i == w.size() ? total : kNoNumber;
}

// Thousands are read as the bare word 113, worth 1000. The word 433 used from 2000 up holds no
// figure and is rejected, which is why the check for this family ends at 1999.
u32 DecodePolish(const std::vector<u16> &w)
{
    size_t i = 1;
    u32 total = 0;
    if (i < w.size() && w[i] == 113) {
        total += 1000;
        i++;
    }
    // One hundred keeps the word 112, and 200 to 900 are 425 to 432: 425 gives (425 - 423) * 100 =
    // 200.
    if (i < w.size() && w[i] == 112) {
        total += 100;
        i++;
    } else if (i < w.size() && w[i] >= 425 && w[i] <= 432) {
        total += (w[i] - 423u) * 100;
        i++;
    }
    // Two in a count is 400, so 86 is not a unit. The result is signed to let -1 mark a word that
    // cannot follow tens.
    auto unit = [&](u16 p) -> int { return p == 400 ? 2 : (p >= 85 && p <= 93 && p != 86) ? p - 84 : -1; };
    if (i < w.size()) {
        const u16 p = w[i++];
        if (p == 400) {
            total += 2;
        } else if (p >= 85 && p <= 103 && p != 86) {
            total += p - 84u;
        } else if (p >= 104 && p <= 111) {
            // Continues 1234, which is 113, 425, 105, 88: 1200 is already in the total, 105 adds
            // 30 and the unit 88 adds 4.
            total += 20 + (p - 104u) * 10;
            if (i < w.size()) {
                const int u = unit(w[i]);
                if (u < 0)
                    return kNoNumber;
                total += static_cast<u32>(u);
                i++;
            }
        } else {
            return kNoNumber;
        }
    }
    return i == w.size() ? total : kNoNumber;
}

// Australian English and the default words: figures and tens.
u32 DecodeAustralian(const std::vector<u16> &w)
{
    size_t i = 1;
    u32 total = 0;
    for (u16 scale : {u16(113), u16(112)}) {
        // A figure is required even for one, so 100 is 85, 112. A scale word without a figure is
        // left for the code below, which rejects it.
        if (i + 1 < w.size() && w[i + 1] == scale && w[i] >= 85 && w[i] <= 93) {
            total += (w[i] - 84u) * (scale == 113 ? 1000 : 100);
            i += 2;
        }
    }
    if (i < w.size()) {
        const u16 p = w[i++];
        if (p >= 85 && p <= 104) {
            total += p - 84u;
            // 104 sits at the end of the plain run as 20 but is also a tens word. It alone in this
            // range may take a unit: 104, 89 is 25.
            if (p == 104 && i < w.size()) {
                if (w[i] < 85 || w[i] > 93)
                    return kNoNumber;
                total += w[i++] - 84u;
            }
        } else if (p >= 105 && p <= 111) {
            // 105 is thirty, and the unit that follows may be 85 here, as this language has no
            // special form for one: 105, 85 is 31.
            total += 30 + (p - 105u) * 10;
            if (i < w.size()) {
                if (w[i] < 85 || w[i] > 93)
                    return kNoNumber;
                total += w[i++] - 84u;
            }
        } else {
            return kNoNumber;
        }
    }
    return i == w.size() ? total : kNoNumber;
}

// The index moves as in the other decoders, but the words for one depend on the place: 225 as the
// whole count, 85 after hundreds or thousands, and a merged word after tens.
u32 DecodeItalian(const std::vector<u16> &w)
{
    size_t i = 1;
    u32 total = 0;
    // Must come before the general path, which has no range for 225. The size test keeps 225 from
    // being accepted as part of a longer number.
    if (w.size() == 2 && w[1] == 225)
        return 1;
    for (u16 scale : {u16(113), u16(112)}) {
        if (i + 1 < w.size() && w[i + 1] == scale && w[i] >= 85 && w[i] <= 93) {
            total += (w[i] - 84u) * (scale == 113 ? 1000 : 100);
            i += 2;
        }
    }
    if (i < w.size()) {
        const u16 p = w[i++];
        if (p >= 85 && p <= 103) {
            total += p - 84u;
        } else if (p >= 177 && p <= 192) {
            // 21, 28, 31, 38 ... 91, 98
            total += 20 + ((p - 177u) / 2) * 10 + ((p - 177u) % 2 ? 8 : 1);
        } else if (p >= 104 && p <= 111) {
            total += (p - 102u) * 10;
            if (i < w.size()) {
                // The accepted units are two to seven and nine. So 104, 87 is 23, while 104, 85 is
                // rejected because 21 has to be 177.
                if (w[i] < 86 || w[i] > 93 || w[i] == 92)
                    return kNoNumber;   // one and eight have their elided words
                total += w[i++] - 84u;
            }
        } else {
            return kNoNumber;
        }
    }
    return i == w.size() ? total : kNoNumber;
}

// Calls a count speaker directly, without ppt_role_compose, so the result holds 19 and the number
// words but no noun. The speaker is chosen by the pointer, not by the nation passed to the init
// call.
std::vector<u16> Speak(void (*count)(PptSentence &, u16), u16 n)
{
    PptSentence s;
    ppt_sentence_init(s, 255, 1, nullptr, 1, 19);
    count(s, n);
    return std::vector<u16>(s.list, s.list + s.count);
}

// Pairs a speaker with the decoder of the same language. The highest count is inclusive and must
// not pass what the decoder can read, which is 1999 for Polish.
struct DecoderCase {
    const char *name;
    void (*count)(PptSentence &, u16);
    u32 (*decode)(const std::vector<u16> &);
    u32 last;
};

// Sends each count through speaker and decoder and expects the same number back. This covers
// thousands of values that the hand-written tables cannot list, and it also catches two counts
// spoken alike, since one list cannot decode to both.
TEST(RoleSpeakers, DecodeBackToTheCount)
{
    const DecoderCase cases[] = {
        {"german", orz_count_message_GM, DecodeGerman, 9999},
        {"french", orz_count_message_FR, DecodeFrench, 9999},
        {"polish", orz_count_message_PL, DecodePolish, 1999},
        {"australian", orz_count_message_AS, DecodeAustralian, 9999},
        {"italian", orz_count_message_IT, DecodeItalian, 9999},
    };
    for (const DecoderCase &c : cases) {
        int wrong = 0;
        for (u32 n = 0; n <= c.last; n++) {
            const std::vector<u16> w = Speak(c.count, static_cast<u16>(n));
            // Asserted before the first word is read. The decoders rely on this pair of checks,
            // because they start at index 1 without looking at what comes before.
            ASSERT_FALSE(w.empty());
            ASSERT_EQ(w[0], 19) << c.name << " " << n;
            const u32 got = c.decode(w);
            // The counter moves only on a mismatch, because the comparison comes first. All
            // mismatches are counted but just the first five are printed, so a broken rule does
            // not flood the log.
            if (got != n && ++wrong <= 5)
                ADD_FAILURE() << c.name << ": " << n << " decodes as " << got;
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// -- Through the order: a German set speaks its role sentences.

class RoleOrders : public PromptEnv {
protected:
    // Runs the sentences through the full order path of the environment. The base fixture is set
    // up first, then the override flag is cleared so that counts come from the order.
    void SetUp() override
    {
        PromptEnv::SetUp();
        set_ppt_msg_flag(0);
    }
    void TearDown() override
    {
        set_ppt_msg_flag(0);
        PromptEnv::TearDown();
    }
};

// Checks that the nation code of a prompt set selects the family. The event carries the phrase of
// the order even when another word is spoken first: phrase 177 reports 177, while the data read
// ahead is that of prompt 196.
TEST_F(RoleOrders, FamilySetsSpeakTheirSentences)
{
    struct Row {
        const char *code;
        u16 phrase;
        std::vector<u8> args;
        std::vector<u16> list;
    };
    const Row rows[] = {
        {"GM", 131, {14, 35}, {131, 98, 327, 344}},
        {"FR", 131, {14, 35}, {131, 98, 257, 105, 89}},
        {"PL", 177, {25}, {196, 167, 152, 197}},
        {"AS", 132, {5, 25}, {132, 118, 104, 152}},
        {"IT", 19, {0, 1, 0, 1}, {19, 225, 136, 129, 19, 225, 129, 137}},
    };
    for (const Row &r : rows) {
        // The set is emptied for each row, so it holds just the prompts of the expected sentence.
        // Prompts from an earlier row could otherwise stand in for a word that should not be
        // there.
        std::filesystem::remove_all(SetDir(2));
        mkdir(SetDir(2).c_str(), 0755);
        SetNation(2, r.code);
        for (u16 p : r.list)
            AddPrompt(2, p);
        Speak(r.phrase, r.args, 2);
        EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, r.phrase)})) << r.code;
        // Compares the first prompt of the sentence alone. The full word order is covered by the
        // family tables.
        EXPECT_EQ(ReadAhead(), Content(r.list.front())) << r.code;
    }
}

// The same phrase has two meanings. Ordered with -1 it plays through the prompts present, so the
// first data is that of prompt 3. Ordered for set 4 it is an ordinary prompt, and that set's own
// 241 is read.
TEST_F(RoleOrders, PlayAllAndTheSetsOwnPrompt241)
{
    SetNation(1, "GM");
    AddPrompts(1, {3, 7, 241});
    SetNation(4, "PL");
    AddPrompts(4, {241});
    Speak(241, {}, -1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(3));
    Speak(241, {}, 4);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(241));
}

// A refused order must report 166 and then 164, and must leave the channel's buffer alone.
TEST_F(RoleOrders, RefusedSentencesWithEveryFilePresent)
{
    SetNation(1, "IT");
    // With prompts 1 to 450 all present, a missing file cannot be the cause of a refusal, so the
    // arguments have to be.
    for (int n = 1; n <= 450; n++)
        AddPrompt(1, n);
    // Ten bytes are the nine letters and the terminating zero. The mark is written once and must
    // survive all the orders below.
    memcpy(chan_rec(kCh).voice_buf, "untouched", 10);
    // Covers a digit phrase without digits, an invalid half byte, a group longer than the data, a
    // time of one byte, counts and an address that are too short, and a list of 300 bytes that
    // exceeds one sentence.
    const std::pair<u16, std::vector<u8>> refused[] = {
        {29, {}}, {133, {0xE1}}, {318, {1, 3, 0x12}}, {318, {3, 1, 9}}, {19, {0, 1}}, {62, {1, 2, 3}},
        {309, std::vector<u8>(300, 9)}};
    for (const auto &[phrase, args] : refused) {
        Speak(phrase, args, 1);
        EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, phrase), Ev(164, phrase)})) << phrase;
        EXPECT_EQ(ReadAhead(), "untouched") << phrase;
    }
}

} // namespace

namespace {

// The console without the play engine's one-time note that this process may
// not run real-time threads.
std::string TraceLines(std::string s)
{
    const std::string note = "real-time scheduling refused: threads run with inherited scheduling\r\n";
    // Removes every copy of the note, wherever it stands. Each pass shortens the string, so the
    // loop ends, and the remaining lines can be compared exactly.
    for (size_t at; (at = s.find(note)) != std::string::npos;)
        s.erase(at, note.size());
    return s;
}

// The play start prints a German set's sentence with the catalogue's texts
// while the German prompt trace is 1, and nothing otherwise.
TEST_F(RoleOrders, GermanSetSentenceIsTracedWithTheCatalogue)
{
    // Installs the trace hook for this test. The hook and the switch both outlive the sentence, so
    // both are put back at the end. The checks between are EXPECT and do not return early.
    set_prompt_play_trace(orz_prompt_play_trace);
    SetNation(2, "GM");
    SetNation(5, "FR");
    AddPrompts(2, {131, 98, 327, 344});
    AddPrompts(5, {131, 98, 257, 105, 89});
    set_trace_switch(TR_GERMAN, 1);
    Speak(131, {14, 35}, 2);
    // One line per spoken word, with the prompt number padded to three digits. The time 14:35
    // gives four lines: the phrase, the hour, 327 and the minute.
    EXPECT_EQ(TraceLines(Console()), "[131] Es ist jetzt\r\n[098] Vierzehn\r\n[327] Uhr\r\n"
                         "[344] Funfunddreissig\r\n");
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 131)}));
    Speak(131, {14, 35}, 5);
    EXPECT_EQ(TraceLines(Console()), "") << "not a German set";
    // Any non-zero value is not enough: the same German order that printed above must stay silent
    // with 2.
    set_trace_switch(TR_GERMAN, 2);
    Speak(131, {14, 35}, 2);
    EXPECT_EQ(TraceLines(Console()), "") << "the switch must be 1";
    set_trace_switch(TR_GERMAN, 0);
    set_prompt_play_trace(nullptr);
}

} // namespace
