// The role-composer families: one phrase table, five languages. Each list
// below is worked out by hand from the word rules and examples of the
// family; the arguments lie in a buffer of exactly their size, so a read
// past them is a sanitizer report.
#include "prompt_env.h"

#include <memory>

#include "prompts/prompts.h"
#include "prompts/families/role.h"

using namespace prompt_test;

namespace {

constexpr PptOutcome kPlay = PptOutcome::Play;
constexpr PptOutcome kRefuse = PptOutcome::Refuse;

// One row of a list table. The name goes through the lambda at the end of each table into the
// test's own name, so it must be unique within that table and hold only letters, digits and
// underscores.
struct RoleCase {
    const char *name;
    const RoleFamily *family;
    u16 phrase;
    // The bytes after the set byte. The set byte is not listed here; RoleCompose counts it when it
    // works out nbytes.
    std::vector<u8> args;
    std::vector<u16> list;    // the sentence; empty when it is refused
    // Rows that play leave this out. A refused row gives an empty list and sets kRefuse.
    PptOutcome outcome = kPlay;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const RoleCase &c, std::ostream *os) { *os << c.name; }

// Composes through the family's phrase table; nbytes counts the arguments
// and the set byte, unless the order has no set byte at all (nbytes 0).
Composed RoleCompose(const RoleFamily &f, u16 phrase, const std::vector<u8> &args, bool set_byte = true)
{
    // An array of length zero is avoided by taking one byte, but an empty argument list is still
    // passed on as null below, so that spare byte is never offered to the composer.
    std::unique_ptr<u8[]> exact(new u8[args.size() ? args.size() : 1]);
    std::copy(args.begin(), args.end(), exact.get());
    PptSentence s;
    // The composers judge the order by this number. Four arguments give 5 and none gives 1. It
    // explains two German rows: six count bytes give 7 and the urgent count is spoken, seven give
    // 8 and it is left out.
    const u16 nbytes = set_byte ? static_cast<u16>(args.size() + 1) : 0;
    // The sentence gets a pointer into the buffer, which lives until the return, so composing has
    // to happen inside this function.
    ppt_sentence_init(s, 28, nbytes, args.size() ? exact.get() : nullptr, 1, phrase);
    ppt_role_compose(f, s);
    // An overflow counts as a refusal whatever outcome the composer left, so callers need to check
    // only one value. The prompts are copied out here because the sentence is a local.
    return {s.overflow ? kRefuse : s.outcome, std::vector<u16>(s.list, s.list + s.count)};
}

// Runs the rows of all the list tables, whatever the family. Each row brings its own family
// pointer, so one table can mix languages.
class RoleRuleLists : public ::testing::TestWithParam<RoleCase> {
protected:
    // The override is state shared by the whole process. If a value were left set, the count rows
    // of phrase 19 would speak it instead of their own arguments.
    void SetUp() override { set_ppt_msg_flag(0); }
};

TEST_P(RoleRuleLists, ListAsTheRulesSpeakIt)
{
    const RoleCase &c = GetParam();
    const Composed got = RoleCompose(*c.family, c.phrase, c.args);
    EXPECT_EQ(got.outcome, c.outcome);
    // What a refused sentence had gathered before it was given up is not part of the rules, so the
    // list is compared only when the order plays.
    if (c.outcome == kPlay) {
        EXPECT_EQ(got.list, c.list);
    }
}

// Rows hold these pointers, and the loops further down go through the five of them to check what
// the families have in common.
const RoleFamily *const GM = &kRoleGM;
const RoleFamily *const FR = &kRoleFR;
const RoleFamily *const PL = &kRolePL;
const RoleFamily *const AS = &kRoleAS;
const RoleFamily *const IT = &kRoleIT;

const std::vector<u16> kS4 = {403, 403, 403, 403};

// Each nonzero count repeats the phrase: 0,2,0,3 gives 19 86 136 130 for the new ones, then 19 87
// 137 130 for the saved ones, with 129 in place of 130 after a count of one. FFFF counts as zero.
// Slot bytes above 18 are skipped, and a spoken slot is followed by four 403 unless it is the last
// byte, which gets one: 5,30,1 gives 89, four 403, 322, 403. Hour 25 falls back to 84, while
// minute 61 is dropped. An ICR number is read only when two argument bytes are there.
INSTANTIATE_TEST_SUITE_P(
    German, RoleRuleLists,
    ::testing::Values(
        RoleCase{"counts_new2_saved3", GM, 19, {0, 2, 0, 3}, {19, 86, 136, 130, 19, 87, 137, 130}},
        RoleCase{"counts_urgent_first", GM, 19, {0, 2, 0, 3, 0, 1},
                 {19, 322, 277, 129, 19, 86, 136, 130, 19, 87, 137, 130}},
        RoleCase{"counts_urgent_only_with_nbytes_7", GM, 19, {0, 2, 0, 3, 0, 1, 0},
                 {19, 86, 136, 130, 19, 87, 137, 130}},
        RoleCase{"counts_ffff_is_zero", GM, 19, {0xFF, 0xFF, 0, 1}, {19, 322, 137, 129}},
        RoleCase{"counts_all_zero", GM, 19, {0, 0, 0, 0, 0xFF, 0xFF}, {19, 135}},
        RoleCase{"counts_short", GM, 19, {0, 2}, {}, kRefuse},
        RoleCase{"queued_line_0", GM, 31, {9, 0}, {31, 84}},
        RoleCase{"queued_line_105", GM, 31, {9, 105}, {31, 85, 84, 89}},
        RoleCase{"queued_line_200", GM, 31, {9, 200}, {31, 86, 84, 84}},
        RoleCase{"queued_line_201", GM, 31, {9, 201}, {31, 3}},
        RoleCase{"queued_without_line_byte", GM, 31, {9}, {}, kRefuse},
        RoleCase{"queue_5", GM, 177, {5}, {196, 89, 403, 197}},
        RoleCase{"queue_121", GM, 177, {121}, {196, 85, 112, 331, 403, 197}},
        RoleCase{"queue_200", GM, 177, {200}, {196, 86, 112, 403, 197}},
        RoleCase{"queue_0", GM, 177, {0}, {196, 403, 197}},
        RoleCase{"cos_45", GM, 33, {45}, {33, 353}},
        RoleCase{"cos_20", GM, 33, {20}, {33, 104}},
        RoleCase{"cos_0_invalid", GM, 33, {0}, {3}},
        RoleCase{"cos_100_phrase_alone", GM, 33, {100}, {33}},
        RoleCase{"cos_missing", GM, 33, {}, {}, kRefuse},
        RoleCase{"icr_5", GM, 210, {0, 5}, {210, 89}},
        RoleCase{"icr_without_number", GM, 210, {}, {210, 84}},
        RoleCase{"icr_number_not_read_at_nbytes_2", GM, 210, {5}, {210, 84}},
        RoleCase{"ip_192_168_0_1", GM, 62, {192, 168, 0, 1},
                 {62, 321, 112, 395, 138, 321, 112, 374, 138, 84, 138, 85}},
        RoleCase{"ip_10_0_0_200", GM, 62, {10, 0, 0, 200}, {62, 94, 138, 84, 138, 84, 138, 86, 112}},
        RoleCase{"ip_three_octets", GM, 62, {10, 0, 0}, {}, kRefuse},
        RoleCase{"time_14_35", GM, 131, {14, 35}, {131, 98, 327, 344}},
        RoleCase{"time_hour_25", GM, 131, {25, 0}, {131, 84, 327}},
        RoleCase{"time_minute_60", GM, 131, {0, 60}, {131, 84, 327, 108}},
        RoleCase{"time_minute_61", GM, 131, {10, 61}, {131, 94, 327}},
        RoleCase{"time_24_01", GM, 220, {24, 1}, {220, 334, 327, 85}},
        RoleCase{"time_hour_alone_21", GM, 213, {21}, {213, 331, 327}},
        RoleCase{"time_without_bytes", GM, 27, {}, {27, 84, 327}},
        RoleCase{"date_15_march", GM, 132, {3, 15}, {132, 429, 116}},
        RoleCase{"date_month_13", GM, 214, {13, 31}, {214, 445, 114}},
        RoleCase{"date_month_0_day_0", GM, 216, {0, 0}, {216, 113}},
        RoleCase{"date_day_32", GM, 132, {5, 32}, {132, 118}},
        RoleCase{"date_one_byte", GM, 132, {5}, {}, kRefuse},
        RoleCase{"press_5", GM, 264, {5}, {264, 330, 89}},
        RoleCase{"press_10", GM, 264, {10}, {264, 330, 3}},
        RoleCase{"slot_5_30_1", GM, 309, {5, 30, 1}, {309, 89, 403, 403, 403, 403, 322, 403}},
        RoleCase{"slot_last_byte_skipped", GM, 309, {18, 19}, {309, 102, 403, 403, 403, 403}},
        RoleCase{"slot_none", GM, 309, {}, {309}},
        RoleCase{"listened_9_5_12_24", GM, 297, {9, 5, 12, 24}, {297, 93, 327, 89, 403, 403, 403, 438, 125}},
        RoleCase{"listened_short", GM, 297, {9, 5, 12}, {}, kRefuse}),
    [](const auto &info) { return std::string(info.param.name); });

// The composers that every family shares: the same lists in all five.
INSTANTIATE_TEST_SUITE_P(
    Shared, RoleRuleLists,
    ::testing::Values(
        RoleCase{"digits_1a", GM, 29, {0x1A}, {29, 85, 84}},
        RoleCase{"digits_star_hash", FR, 133, {0x12, 0xBC}, {133, 85, 86, 53, 56}},
        RoleCase{"digits_filler", PL, 292, {0x01, 0x50}, {292, 85, 89}},
        RoleCase{"digits_d1_refused", AS, 209, {0x21, 0xD1}, {}, kRefuse},
        RoleCase{"digits_low_nibble_refused", IT, 211, {0x2E}, {}, kRefuse},
        RoleCase{"speed_dial_without_digits", IT, 30, {}, {30, 84}},
        RoleCase{"extension_without_digits", GM, 29, {}, {}, kRefuse},
        RoleCase{"hunt_group_without_digits", FR, 218, {}, {}, kRefuse},
        RoleCase{"park_without_digits", PL, 269, {}, {269}},
        RoleCase{"forwarded_without_digits", AS, 271, {}, {271}},
        RoleCase{"mac", FR, 63, {0x00, 0x1A, 0x2B, 0xFF, 0x09, 0x90},
                 {63, 84, 84, 85, 139, 86, 140, 144, 144, 84, 93, 93, 84}},
        RoleCase{"mac_five_bytes", GM, 63, {1, 2, 3, 4, 5}, {}, kRefuse},
        RoleCase{"message_for_no_groups", GM, 318, {}, {297}},
        RoleCase{"message_for_extension", GM, 318, {1, 2, 0x12, 0x3A}, {296, 85, 86, 87, 84, 297}},
        RoleCase{"message_for_empty_extension", IT, 318, {1, 0}, {296, 297}},
        RoleCase{"message_for_no_digits", PL, 318, {2, 3, 0xFF, 0xFF, 0xFF}, {296, 297}},
        RoleCase{"message_for_german_time_date", GM, 318, {4, 2, 3, 15, 0x85, 3, 2, 14, 35},
                 {297, 98, 327, 344, 429, 116}},
        RoleCase{"message_for_french", FR, 318, {3, 2, 1, 1, 4, 2, 5, 1}, {297, 258, 257, 258, 148, 118}},
        RoleCase{"message_for_polish", PL, 318, {1, 1, 0x21, 3, 2, 7, 0, 4, 2, 5, 25},
                 {296, 86, 85, 297, 407, 83, 83, 118, 167, 152}},
        RoleCase{"message_for_australian", AS, 318, {3, 3, 13, 45, 9}, {297, 85, 106, 89, 127}},
        RoleCase{"message_for_italian", IT, 318, {4, 2, 5, 31, 3, 2, 24, 10}, {297, 84, 126, 94, 179, 118}},
        RoleCase{"message_for_first_group_of_an_id", GM, 318, {3, 2, 9, 0, 3, 2, 10, 0}, {297, 93, 327}},
        RoleCase{"message_for_short_time_group", GM, 318, {3, 1, 14}, {}, kRefuse},
        RoleCase{"message_for_short_date_group", FR, 318, {4, 0}, {}, kRefuse},
        RoleCase{"message_for_group_past_the_list", AS, 318, {1, 5, 0x12, 0x34}, {}, kRefuse},
        RoleCase{"message_for_length_byte_missing", IT, 318, {0x81, 3}, {}, kRefuse},
        RoleCase{"message_for_late_group_past_the_list", PL, 318, {1, 1, 0x12, 9, 200}, {}, kRefuse}),
    [](const auto &info) { return std::string(info.param.name); });

// The forms that the French, Polish, Australian English and Italian
// families share.
INSTANTIATE_TEST_SUITE_P(
    FourFamilies, RoleRuleLists,
    ::testing::Values(
        RoleCase{"queued_line_0", FR, 31, {9, 0}, {31}},
        RoleCase{"queued_line_10", PL, 31, {9, 10}, {31, 85, 84}},
        RoleCase{"queued_line_105", AS, 31, {9, 105}, {31, 85, 84, 89}},
        RoleCase{"queued_line_7", IT, 31, {9, 7}, {31, 91}},
        RoleCase{"queued_line_201", IT, 31, {9, 201}, {31, 3}},
        RoleCase{"queued_without_line_byte", FR, 31, {9}, {}, kRefuse},
        RoleCase{"ip_192_168_0_1", FR, 62, {192, 168, 0, 1},
                 {62, 85, 93, 86, 138, 85, 90, 92, 138, 84, 138, 85}},
        RoleCase{"ip_100_20_0_7", PL, 62, {100, 20, 0, 7}, {62, 85, 84, 84, 138, 86, 84, 138, 84, 138, 91}},
        RoleCase{"ip_three_octets", AS, 62, {1, 2, 3}, {}, kRefuse},
        RoleCase{"press_9", AS, 264, {9}, {264, 93}},
        RoleCase{"press_10", IT, 264, {10}, {264, 3}},
        RoleCase{"press_without_key", PL, 264, {}, {}, kRefuse},
        RoleCase{"slot_none", FR, 309, {}, {309}},
        RoleCase{"slot_bytes", PL, 309, {5, 30, 1, 18, 19, 0}, {309, 89, 85, 102, 84}}),
    [](const auto &info) { return std::string(info.param.name); });

// The saved count ends 130 137, the reverse of German, and all-zero counts give 135 without the
// phrase. A hundred has no word before it, so 121 is 112 104 256 258, but 200 is 86 112. In dates
// the last word differs: day 21 is 104 256 85, day 1 is 148, and the day comes before the month.
// Minute 0 is spoken as 83, yet minute 2 is 86 with nothing in front. Out of range, minute 60 is
// dropped and minute 61 becomes 83, while hour 24 gives 83 and hour 25 gives 84.
INSTANTIATE_TEST_SUITE_P(
    French, RoleRuleLists,
    ::testing::Values(
        RoleCase{"counts_new2_saved3", FR, 19, {0, 2, 0, 3}, {19, 86, 136, 130, 19, 87, 130, 137}},
        RoleCase{"counts_urgent", FR, 19, {0, 0, 0, 1, 0, 1}, {19, 85, 277, 129, 19, 85, 129, 137}},
        RoleCase{"counts_all_zero", FR, 19, {0, 0, 0xFF, 0xFF}, {135}},
        RoleCase{"queue_0", FR, 177, {0}, {196, 84, 197}},
        RoleCase{"queue_100", FR, 177, {100}, {196, 112, 197}},
        RoleCase{"queue_121", FR, 177, {121}, {196, 112, 104, 256, 258, 197}},
        RoleCase{"queue_200", FR, 177, {200}, {196, 86, 112, 197}},
        RoleCase{"cos_45", FR, 33, {45}, {33, 106, 89}},
        RoleCase{"cos_71", FR, 33, {71}, {33, 109, 256, 258}},
        RoleCase{"cos_0_invalid", FR, 33, {0}, {3}},
        RoleCase{"cos_100_phrase_alone", FR, 33, {100}, {33}},
        RoleCase{"icr_without_number", FR, 210, {}, {210, 84}},
        RoleCase{"time_14_35", FR, 131, {14, 35}, {131, 98, 257, 105, 89}},
        RoleCase{"time_1_01", FR, 131, {1, 1}, {131, 258, 257, 258}},
        RoleCase{"time_21_00", FR, 131, {21, 0}, {131, 104, 256, 258, 257, 83}},
        RoleCase{"time_22_02", FR, 215, {22, 2}, {215, 104, 86, 257, 86}},
        RoleCase{"time_hour_0_minute_60", FR, 131, {0, 60}, {131, 84, 257}},
        RoleCase{"time_hour_24", FR, 131, {24, 5}, {131, 83, 257, 89}},
        RoleCase{"time_hour_25_minute_61", FR, 131, {25, 61}, {131, 84, 257, 83}},
        RoleCase{"time_hour_alone", FR, 27, {7}, {27, 91, 257, 83}},
        RoleCase{"time_without_bytes", FR, 131, {}, {131, 83, 257, 83}},
        RoleCase{"date_1_may", FR, 132, {5, 1}, {132, 148, 118}},
        RoleCase{"date_21", FR, 132, {5, 21}, {132, 104, 256, 85, 118}},
        RoleCase{"date_25", FR, 132, {5, 25}, {132, 104, 89, 118}},
        RoleCase{"date_30", FR, 132, {5, 30}, {132, 105, 118}},
        RoleCase{"date_31", FR, 132, {5, 31}, {132, 105, 256, 85, 118}},
        RoleCase{"date_day_0", FR, 132, {5, 0}, {132, 84, 118}},
        RoleCase{"date_day_32_month_13", FR, 132, {13, 32}, {132, 114}},
        RoleCase{"listened", FR, 297, {14, 35, 5, 1}, {297, 98, 257, 105, 89, 148, 118}}),
    [](const auto &info) { return std::string(info.param.name); });

// The month comes before the day. Hours have words of their own at 400 plus the hour, so 14 is
// 414, while 0, 24 and 25 all give 424. Minutes below ten take 83 in front: 14:05 is 414 83 89 and
// a full hour ends 83 83. Minute 60 is dropped, but 61 is spoken like 0. Queue places and days
// share one set of words, 25 being 167 152 in both, whereas a class of service uses the counting
// words, so 32 is 105 400. Day 0 gives 147 and day 32 nothing.
INSTANTIATE_TEST_SUITE_P(
    Polish, RoleRuleLists,
    ::testing::Values(
        RoleCase{"counts_new2_saved3", PL, 19, {0, 2, 0, 3}, {19, 400, 136, 130, 19, 87, 137, 130}},
        RoleCase{"counts_all_zero", PL, 19, {0, 0, 0, 0}, {135}},
        RoleCase{"queue_1", PL, 177, {1}, {196, 148, 197}},
        RoleCase{"queue_25", PL, 177, {25}, {196, 167, 152, 197}},
        RoleCase{"queue_34", PL, 177, {34}, {196, 168, 151, 197}},
        RoleCase{"queue_100", PL, 177, {100}, {196, 112, 147, 197}},
        RoleCase{"queue_200", PL, 177, {200}, {196, 86, 112, 147, 197}},
        RoleCase{"cos_32", PL, 33, {32}, {33, 105, 400}},
        RoleCase{"cos_2", PL, 33, {2}, {33, 400}},
        RoleCase{"cos_100", PL, 33, {100}, {33}},
        RoleCase{"icr_0", PL, 210, {0, 0}, {210, 84}},
        RoleCase{"time_14_05", PL, 131, {14, 5}, {131, 414, 83, 89}},
        RoleCase{"time_14_22", PL, 131, {14, 22}, {131, 414, 104, 400}},
        RoleCase{"time_7_00", PL, 131, {7, 0}, {131, 407, 83, 83}},
        RoleCase{"time_14_60", PL, 131, {14, 60}, {131, 414}},
        RoleCase{"time_0_02", PL, 131, {0, 2}, {131, 424, 83, 400}},
        RoleCase{"time_24_10", PL, 131, {24, 10}, {131, 424, 94}},
        RoleCase{"time_25_61", PL, 131, {25, 61}, {131, 424, 83, 83}},
        RoleCase{"time_hour_alone", PL, 213, {7}, {213, 407, 83, 83}},
        RoleCase{"time_without_bytes", PL, 131, {}, {131, 424, 83, 83}},
        RoleCase{"date_1_may", PL, 132, {5, 1}, {132, 118, 148}},
        RoleCase{"date_25_may", PL, 132, {5, 25}, {132, 118, 167, 152}},
        RoleCase{"date_day_0", PL, 132, {5, 0}, {132, 118, 147}},
        RoleCase{"date_30", PL, 132, {5, 30}, {132, 118, 168}},
        RoleCase{"date_31", PL, 132, {5, 31}, {132, 118, 168, 148}},
        RoleCase{"date_day_32", PL, 132, {5, 32}, {132, 118}},
        RoleCase{"listened_9_5_12_24", PL, 297, {9, 5, 12, 24}, {297, 409, 83, 89, 125, 167, 151}}),
    [](const auto &info) { return std::string(info.param.name); });

// Times use the twelve-hour clock, with 126 closing hours before noon and 127 the later ones:
// 13:45 is 85 106 89 127. Hours 0, 24 and 25 are all spoken as 96 with 126, and hour 12 as 96 with
// 127. Minute 0 and minute 60 add no word. A time order with three bytes plays the phrase alone.
// Dates name the month first and end in day words, so 25 is 104 152 and 31 is 105 148. A round
// hundred in the queue still speaks its rest, giving 85 112 84.
INSTANTIATE_TEST_SUITE_P(
    Australian, RoleRuleLists,
    ::testing::Values(
        RoleCase{"counts_new2_saved3", AS, 19, {0, 2, 0, 3}, {19, 86, 136, 130, 19, 87, 137, 130}},
        RoleCase{"counts_all_zero", AS, 19, {0, 0, 0, 0}, {135}},
        RoleCase{"queue_0", AS, 177, {0}, {196, 84, 197}},
        RoleCase{"queue_25", AS, 177, {25}, {196, 104, 89, 197}},
        RoleCase{"queue_100", AS, 177, {100}, {196, 85, 112, 84, 197}},
        RoleCase{"cos_5", AS, 33, {5}, {33, 89}},
        RoleCase{"cos_20", AS, 33, {20}, {33, 104}},
        RoleCase{"cos_21", AS, 33, {21}, {33, 104, 85}},
        RoleCase{"cos_25", AS, 33, {25}, {33, 104, 89}},
        RoleCase{"cos_100", AS, 33, {100}, {33}},
        RoleCase{"time_7_05", AS, 131, {7, 5}, {131, 91, 89, 126}},
        RoleCase{"time_12_30", AS, 131, {12, 30}, {131, 96, 105, 127}},
        RoleCase{"time_13_45", AS, 131, {13, 45}, {131, 85, 106, 89, 127}},
        RoleCase{"time_24_10", AS, 131, {24, 10}, {131, 96, 94, 126}},
        RoleCase{"time_25_00", AS, 131, {25, 0}, {131, 96, 126}},
        RoleCase{"time_14_60", AS, 131, {14, 60}, {131, 86, 127}},
        RoleCase{"time_hour_alone_0", AS, 27, {0}, {27, 96, 126}},
        RoleCase{"time_hour_alone_12", AS, 27, {12}, {27, 96, 127}},
        RoleCase{"time_without_bytes", AS, 131, {}, {131, 96, 126}},
        RoleCase{"time_three_bytes", AS, 131, {13, 45, 0}, {131}},
        RoleCase{"date_1_may", AS, 132, {5, 1}, {132, 118, 148}},
        RoleCase{"date_25_may", AS, 132, {5, 25}, {132, 118, 104, 152}},
        RoleCase{"date_30_may", AS, 132, {5, 30}, {132, 118, 168}},
        RoleCase{"date_31_may", AS, 132, {5, 31}, {132, 118, 105, 148}},
        RoleCase{"date_day_0", AS, 132, {5, 0}, {132, 118, 147}},
        RoleCase{"date_day_32", AS, 132, {5, 32}, {132, 118}},
        RoleCase{"listened_9_5_12_24", AS, 297, {9, 5, 12, 24}, {297, 93, 89, 126, 125, 104, 151}}),
    [](const auto &info) { return std::string(info.param.name); });

// The words around a count change with it: one new message is 225 136 129, two are 86 223 130, and
// the saved ones go from 129 137 to 130 224. Some numbers have a single prompt, as 21 is 177 and
// 28 is 178, also after a hundred: 128 is 85 112 178. Hour 24 depends on the minutes. Alone it is
// 104 88, as is a time without bytes, but 24:10 is 84 126 94. A minute of 0 or 61 is dropped
// together with the 126 before it, while 60 is spoken as 108.
INSTANTIATE_TEST_SUITE_P(
    Italian, RoleRuleLists,
    ::testing::Values(
        RoleCase{"counts_new1_saved1", IT, 19, {0, 1, 0, 1}, {19, 225, 136, 129, 19, 225, 129, 137}},
        RoleCase{"counts_new2_saved3", IT, 19, {0, 2, 0, 3}, {19, 86, 223, 130, 19, 87, 130, 224}},
        RoleCase{"counts_urgent", IT, 19, {0, 0, 0, 0, 0, 2}, {19, 86, 277, 130}},
        RoleCase{"counts_all_zero", IT, 19, {0, 0, 0, 0}, {135}},
        RoleCase{"queue_0", IT, 177, {0}, {196, 197}},
        RoleCase{"queue_1", IT, 177, {1}, {196, 85, 197}},
        RoleCase{"queue_21", IT, 177, {21}, {196, 177, 197}},
        RoleCase{"queue_128", IT, 177, {128}, {196, 85, 112, 178, 197}},
        RoleCase{"cos_21", IT, 33, {21}, {33, 177}},
        RoleCase{"cos_45", IT, 33, {45}, {33, 106, 89}},
        RoleCase{"cos_100", IT, 33, {100}, {33}},
        RoleCase{"icr_0", IT, 210, {0, 0}, {210}},
        RoleCase{"icr_without_number", IT, 210, {}, {210}},
        RoleCase{"time_14_35", IT, 131, {14, 35}, {131, 98, 126, 105, 89}},
        RoleCase{"time_14_00", IT, 131, {14, 0}, {131, 98}},
        RoleCase{"time_22_58", IT, 131, {22, 58}, {131, 104, 86, 126, 184}},
        RoleCase{"time_24_10", IT, 131, {24, 10}, {131, 84, 126, 94}},
        RoleCase{"time_21_60", IT, 131, {21, 60}, {131, 177, 126, 108}},
        RoleCase{"time_10_61", IT, 131, {10, 61}, {131, 94}},
        RoleCase{"time_hour_alone_24", IT, 131, {24}, {131, 104, 88}},
        RoleCase{"time_hour_alone_25", IT, 131, {25}, {131, 84}},
        RoleCase{"time_without_bytes", IT, 131, {}, {131, 104, 88}},
        RoleCase{"date_1_may", IT, 132, {5, 1}, {132, 148, 118}},
        RoleCase{"date_28_may", IT, 132, {5, 28}, {132, 178, 118}},
        RoleCase{"date_25_may", IT, 132, {5, 25}, {132, 104, 89, 118}},
        RoleCase{"date_31_may", IT, 132, {5, 31}, {132, 179, 118}},
        RoleCase{"date_day_0", IT, 132, {5, 0}, {132, 84, 118}},
        RoleCase{"date_day_32", IT, 132, {5, 32}, {132, 118}},
        RoleCase{"listened", IT, 297, {14, 35, 5, 1}, {297, 98, 126, 105, 89, 148, 118}}),
    [](const auto &info) { return std::string(info.param.name); });

// A row for the count words alone, without the message words and without the override that a full
// phrase 19 order goes through.
struct SpeakerCase {
    const char *name;
    const RoleFamily *family;
    u16 count;
    std::vector<u16> list;
};
void PrintTo(const SpeakerCase &c, std::ostream *os) { *os << c.name; }

class RoleCountWords : public ::testing::TestWithParam<SpeakerCase> {};

TEST_P(RoleCountWords, WordsOfTheCount)
{
    const SpeakerCase &c = GetParam();
    PptSentence s;
    // The sentence has a set byte but no argument bytes, since the count is handed over directly
    // in the next call.
    ppt_sentence_init(s, 0, 1, nullptr, 1, 19);
    // This is the family's own function for one count. Each expected list starts with 19, so it
    // speaks the phrase as well as the number. That is why a full order with two nonzero counts
    // holds 19 twice.
    c.family->count(s, c.count);
    EXPECT_EQ(std::vector<u16>(s.list, s.list + s.count), c.list);
}

// These rows cover the joins between thousands, hundreds and the rest. German 2345 is 86 113 for
// the thousands, 87 112 for the hundreds and one prompt, 353, for 45; the Australian list ends 106
// 89 instead. Polish hundreds are single prompts, 425 for 200 and 432 for 900. French 1000 is 113
// alone, where Italian puts 85 in front. Italian uses 225 only when the whole count is one: 101
// and 1001 end in 85. A German zero leaves the phrase with no number.
INSTANTIATE_TEST_SUITE_P(
    Examples, RoleCountWords,
    ::testing::Values(
        SpeakerCase{"german_0", GM, 0, {19}}, SpeakerCase{"german_1", GM, 1, {19, 322}},
        SpeakerCase{"german_21", GM, 21, {19, 331}}, SpeakerCase{"german_100", GM, 100, {19, 321, 112}},
        SpeakerCase{"german_1001", GM, 1001, {19, 321, 113, 85}},
        SpeakerCase{"german_2345", GM, 2345, {19, 86, 113, 87, 112, 353}},
        SpeakerCase{"french_0", FR, 0, {19, 84}}, SpeakerCase{"french_1", FR, 1, {19, 85}},
        SpeakerCase{"french_21", FR, 21, {19, 104, 256, 258}}, SpeakerCase{"french_100", FR, 100, {19, 112}},
        SpeakerCase{"french_1000", FR, 1000, {19, 113}}, SpeakerCase{"french_1200", FR, 1200, {19, 113, 86, 112}},
        SpeakerCase{"french_2001", FR, 2001, {19, 86, 113, 85}}, SpeakerCase{"french_70", FR, 70, {19, 109}},
        SpeakerCase{"polish_2", PL, 2, {19, 400}}, SpeakerCase{"polish_12", PL, 12, {19, 96}},
        SpeakerCase{"polish_22", PL, 22, {19, 104, 400}}, SpeakerCase{"polish_200", PL, 200, {19, 425}},
        SpeakerCase{"polish_1002", PL, 1002, {19, 113, 400}},
        SpeakerCase{"polish_1234", PL, 1234, {19, 113, 425, 105, 88}},
        SpeakerCase{"polish_2000", PL, 2000, {19, 433}}, SpeakerCase{"polish_5000", PL, 5000, {19, 433}},
        SpeakerCase{"polish_9999", PL, 9999, {19, 433, 432, 111, 93}},
        SpeakerCase{"australian_1", AS, 1, {19, 85}}, SpeakerCase{"australian_21", AS, 21, {19, 104, 85}},
        SpeakerCase{"australian_100", AS, 100, {19, 85, 112}},
        SpeakerCase{"australian_115", AS, 115, {19, 85, 112, 99}},
        SpeakerCase{"australian_2345", AS, 2345, {19, 86, 113, 87, 112, 106, 89}},
        SpeakerCase{"italian_1", IT, 1, {19, 225}}, SpeakerCase{"italian_21", IT, 21, {19, 177}},
        SpeakerCase{"italian_23", IT, 23, {19, 104, 87}}, SpeakerCase{"italian_101", IT, 101, {19, 85, 112, 85}},
        SpeakerCase{"italian_121", IT, 121, {19, 85, 112, 177}},
        SpeakerCase{"italian_1000", IT, 1000, {19, 85, 113}},
        SpeakerCase{"italian_1001", IT, 1001, {19, 85, 113, 85}}),
    [](const auto &info) { return std::string(info.param.name); });

// The console's override stands for the order's counts, whatever they are.
struct OverrideCase {
    const char *name;
    const RoleFamily *family;
    // Only the low 16 bits count, so 0x10001 speaks the same numbers as 1 would.
    u32 flag;
    // These bytes should leave no trace in the list. The rows give zeros, nines or nothing at all
    // to show it.
    std::vector<u8> args;
    std::vector<u16> list;
};
void PrintTo(const OverrideCase &c, std::ostream *os) { *os << c.name; }

class CountOverride : public ::testing::TestWithParam<OverrideCase> {
protected:
    // Runs after a failed expectation too, so no later test inherits the override.
    void TearDown() override { set_ppt_msg_flag(0); }
};

TEST_P(CountOverride, CountsComeFromTheConsole)
{
    const OverrideCase &c = GetParam();
    set_ppt_msg_flag(c.flag);
    // With no override, an order for phrase 19 that lacks its count bytes is refused. Here even
    // empty arguments must play, because the flag supplies the numbers.
    const Composed got = RoleCompose(*c.family, 19, c.args);
    EXPECT_EQ(got.outcome, kPlay);
    EXPECT_EQ(got.list, c.list);
}

// New takes the flag, saved the flag plus one and, in German only, urgent the flag plus two. Flag
// 12 gives 98 for 14, then 96 for 12 and 97 for 13. The other four families speak no urgent count
// under the override, even when the order carries one, as in the French row with its 9. Singular
// and plural follow the replaced numbers: Italian flag 1 speaks one new message with 129 and two
// saved ones with 130.
INSTANTIATE_TEST_SUITE_P(
    Flags, CountOverride,
    ::testing::Values(
        OverrideCase{"german_12", GM, 12, {0, 0, 0, 0, 0, 0},
                     {19, 98, 277, 130, 19, 96, 136, 130, 19, 97, 137, 130}},
        OverrideCase{"german_5_without_count_bytes", GM, 5, {},
                     {19, 91, 277, 130, 19, 89, 136, 130, 19, 90, 137, 130}},
        OverrideCase{"german_low_16_bits", GM, 0x10001, {0, 0, 0, 0},
                     {19, 87, 277, 130, 19, 322, 136, 129, 19, 86, 137, 130}},
        OverrideCase{"french_12_no_urgent", FR, 12, {0, 0, 0, 0, 0, 9}, {19, 96, 136, 130, 19, 97, 130, 137}},
        OverrideCase{"polish_4", PL, 4, {0, 9, 0, 9}, {19, 88, 136, 130, 19, 89, 137, 130}},
        OverrideCase{"australian_4", AS, 4, {0, 0, 0, 0, 0, 1}, {19, 88, 136, 130, 19, 89, 137, 130}},
        OverrideCase{"italian_1", IT, 1, {}, {19, 225, 136, 129, 19, 86, 130, 224}}),
    [](const auto &info) { return std::string(info.param.name); });

// The table is the same in every family: codes outside 19..318 and codes
// without an entry play the phrase as one prompt; 241 with a set byte and
// 255 are the order's own sentences.
TEST(RolePhraseTable, UnlistedCodesPlayTheirPrompt)
{
    // The codes with an entry in the phrase table. A code that gains a sentence of its own must be
    // added here, or the loop below will still expect its bare prompt.
    const std::vector<u16> listed = {19, 27, 29, 30, 31, 33, 62, 63, 131, 132, 133, 177, 209, 210, 211,
                                     213, 214, 215, 216, 218, 219, 220, 241, 255, 264, 269, 271, 292,
                                     297, 309, 318};
    for (const RoleFamily *f : {GM, FR, PL, AS, IT}) {
        // The range runs past both ends of the table, so its first and last codes are checked from
        // outside as well.
        for (u32 code = 0; code <= 400; code++) {
            if (std::find(listed.begin(), listed.end(), code) != listed.end())
                continue;
            // Six usable bytes are passed so that a composer reached by mistake would have
            // something to speak and show up as extra prompts.
            const Composed got = RoleCompose(*f, static_cast<u16>(code), {0x12, 5, 5, 5, 5, 5});
            EXPECT_EQ(got.outcome, kPlay) << code;
            EXPECT_EQ(got.list, std::vector<u16>{static_cast<u16>(code)}) << code;
        }
        // 65535 is the largest code an order can carry, far past the end of the table.
        for (const u16 code : {1000, 65535}) {
            EXPECT_EQ(RoleCompose(*f, code, {}).list, std::vector<u16>{code});
        }
        EXPECT_EQ(RoleCompose(*f, 241, {}).list, std::vector<u16>{241});
        // Bytes after the set byte do not change this sentence.
        EXPECT_EQ(RoleCompose(*f, 241, {7, 7}).list, std::vector<u16>{241});
        EXPECT_EQ(RoleCompose(*f, 255, {}).list, std::vector<u16>{255});
    }
}

// A slot list or a digit string too long for one sentence is refused,
// never cut or wrapped.
TEST(RoleBounds, SentencesPastTheBoundAreRefused)
{
    for (const RoleFamily *f : {GM, FR, PL, AS, IT}) {
        // The phrase and 255 slot words make 256 prompts, one more than a sentence can hold;
        // German adds its silences on top.
        EXPECT_EQ(RoleCompose(*f, 309, std::vector<u8>(255, 5)).outcome, kRefuse);
        // Each byte holds two digits, so 128 bytes and the phrase need 257 prompts. The 127 bytes
        // of the next check need exactly 255 and still play.
        EXPECT_EQ(RoleCompose(*f, 29, std::vector<u8>(128, 0x12)).outcome, kRefuse);
        EXPECT_EQ(RoleCompose(*f, 29, std::vector<u8>(127, 0x12)).outcome, kPlay);
        // The group is complete, with a length of 200 and 200 bytes behind it, so it is refused
        // for its 400 digits and not for a short argument list.
        std::vector<u8> groups = {1, 200};
        groups.insert(groups.end(), 200, 0x99);
        EXPECT_EQ(RoleCompose(*f, 318, groups).outcome, kRefuse);
    }
    // 51 German slots take 51 words and 201 silences: 253 prompts.
    EXPECT_EQ(RoleCompose(*GM, 309, std::vector<u8>(51, 5)).outcome, kPlay);
    // One more slot adds a word and four silences: 1 + 52 + 51 * 4 + 1 is 258, past the 255 that
    // fit.
    EXPECT_EQ(RoleCompose(*GM, 309, std::vector<u8>(52, 5)).outcome, kRefuse);
}

} // namespace
