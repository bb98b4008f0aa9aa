// Away, forwarding and caller sentences against tables written by hand from
// the rules and examples of each sentence.
#include "prompt_env.h"

#include "prompts/base.h"

using namespace prompt_test;

namespace {

// Each row names a composer, a nation code, a phrase and its argument bytes, then the prompt
// numbers expected in order, or a refusal. The rows use 255 for the default rules, 19 for Danish,
// 43 Italian, 47 Korean, 76 Spanish, 79 Swedish and 89 Russian.
class Away : public GoldenTable {};
TEST_P(Away, Sentence) { CheckGolden(GetParam()); }

// Digits come packed two to a byte, high nibble first, so 0x12 becomes 85 and 86. Nibble A is the
// digit zero (83), C is 56, 0 is filler that adds nothing, and a nibble such as D refuses the
// whole sentence.
const auto EXF = compose_extend_fwd;
const auto ICR = compose_fwd_to_icr;
// The number is the second of two bytes added to 84 with no upper bound: 5 gives 89 and 30 gives
// 114. A zero, no bytes at all or three bytes end in the zero word, which is 84, or 83 in Russian.
const auto ICO = compose_fwd_to_icr_other_nation;
// Unlike the extension sentence, missing or invalid digits are not refused here but replaced by
// prompt 3.
const auto P211 = compose_preselected_07_08_211;
const auto NA = compose_user_isnot_available;
const auto P213 = compose_preselected_02_04_09;
const auto P214 = compose_preselected_03_05;
const auto OOF = compose_user_oof_at_home_branch;
const auto RCV = compose_received_time_is;
const auto FROM = compose_call_from_xxxx;
const auto TO = compose_call_to_xxxx;

// Korean sentences put the phrase after the words it belongs to: 0x12 for phrase 209 gives 224,
// 225, 85, 86 and then 209. Phrase 219 has no closing prompt of its own in Korean; it adds 128
// before the digits and ends with 218.
INSTANTIATE_TEST_SUITE_P(
    Forwarding, Away,
    ::testing::Values(
        G("extend_hash_and_filler", EXF, 255, 209, {0xC0}, {209, 56}),
        G("extend_korean", EXF, 47, 209, {0x12}, {224, 225, 85, 86, 209}),
        G("extend_russian_zero", EXF, 89, 209, {0xA1}, {209, 83, 85}),
        Refused("extend_without_digits", EXF, 255, 209, {}),
        Refused("extend_invalid", EXF, 255, 209, {0x1D}),
        G("icr_korean_fixed", ICR, 47, 210, {1, 2}, {224, 225, 210}),
        G("icr_other_with_number", ICO, 255, 210, {0, 5}, {210, 89}),
        G("icr_other_three_bytes", ICO, 255, 210, {0, 5, 7}, {210, 84}),
        G("icr_other_three_bytes_russian", ICO, 89, 210, {0, 5, 7}, {210, 83}),
        G("icr_other_zero", ICO, 255, 210, {9, 0}, {210, 84}),
        G("icr_other_zero_russian", ICO, 89, 210, {9, 0}, {210, 83}),
        G("icr_other_unbounded", ICO, 255, 210, {0, 30}, {210, 114}),
        G("icr_other_set_byte_alone", ICO, 255, 210, {}, {210, 84}),
        G("preselected_set_byte_alone", P211, 255, 211, {}, {3}),
        G("preselected_invalid", P211, 47, 211, {0xD2}, {3}),
        G("preselected_default", P211, 255, 218, {0x12}, {218, 85, 86}),
        G("preselected_211_korean", P211, 47, 211, {0x12}, {224, 228, 85, 86, 211}),
        G("preselected_218_korean", P211, 47, 218, {0x03}, {223, 226, 231, 87, 218}),
        G("preselected_219_korean", P211, 47, 219, {0x45}, {223, 226, 231, 128, 88, 89, 218}),
        G("not_available_korean", NA, 47, 212, {}, {223, 226, 227, 212}),
        G("oof_217", OOF, 47, 217, {}, {223, 227, 217, 230}),
        G("at_home_221", OOF, 47, 221, {}, {223, 225, 221}),
        G("at_branch_222", OOF, 47, 222, {}, {223, 225, 222})),
    GoldenName);

// Korean says the half of the day first, then the hour as 147 plus the twelve-hour value, so 14:05
// starts 127, 149. Only phrase 215 puts 227 between 229 and the closing phrase. The final 0 in
// phrase_alone is the byte count: it is refused, while default_213_no_time has the same empty
// arguments and falls back to twelve, 96 and 126.
INSTANTIATE_TEST_SUITE_P(
    UntilATime, Away,
    ::testing::Values(
        G("korean_215_14_05", P213, 47, 215, {14, 5}, {223, 127, 149, 89, 170, 229, 227, 215}),
        G("korean_220_9_15", P213, 47, 220, {9, 15}, {223, 126, 156, 94, 89, 170, 229, 220}),
        G("korean_215_no_time", P213, 47, 215, {}, {223, 126, 159, 229, 227, 215}),
        G("korean_213_hour_alone_0", P213, 47, 213, {0}, {223, 126, 159, 229, 213}),
        G("default_213_14_05", P213, 255, 213, {14, 5}, {213, 86, 84, 89, 127}),
        G("default_213_no_time", P213, 255, 213, {}, {213, 96, 126}),
        G("russian_213_21_01", P213, 89, 213, {21, 1}, {213, 104, 85, 201, 198, 204}),
        G("danish_215_22_45", P213, 19, 215, {22, 45}, {215, 188, 104, 191, 106}),
        Refused("phrase_alone", P213, 255, 213, {}, 0)),
    GoldenName);

// Month words are 113 plus the month; 13 becomes January (114) while 0 stays 113. A day outside 1
// to 31 is dropped and the month is still said. The Russian day forms differ from those of the
// plain date sentence: 1 and 2 are 206 and 207, 3 is 177, 20 is 194, and 31 is built from 195 and
// 206 where 21 uses 104 and 206. Korean phrase 216 closes with 215.
INSTANTIATE_TEST_SUITE_P(
    UntilADate, Away,
    ::testing::Values(
        G("default_may_21", P214, 255, 214, {5, 21}, {214, 118, 104, 148}),
        G("default_may_32", P214, 255, 214, {5, 32}, {214, 118}),
        G("default_month_13", P214, 255, 216, {13, 1}, {216, 114, 148}),
        G("default_month_0", P214, 255, 214, {0, 1}, {214, 113, 148}),
        G("russian_day_0", P214, 89, 214, {5, 0}, {214, 118}),
        G("korean_216_march_15", P214, 47, 216, {3, 15}, {223, 116, 94, 89, 172, 229, 227, 215}),
        G("korean_214_march_15", P214, 47, 214, {3, 15}, {223, 116, 94, 89, 172, 229, 227, 214}),
        G("russian_day_1", P214, 89, 214, {5, 1}, {214, 206, 118}),
        G("russian_day_2", P214, 89, 214, {5, 2}, {214, 207, 118}),
        G("russian_day_3", P214, 89, 214, {5, 3}, {214, 177, 118}),
        G("russian_day_20", P214, 89, 214, {5, 20}, {214, 194, 118}),
        G("russian_day_21", P214, 89, 214, {5, 21}, {214, 104, 206, 118}),
        G("russian_day_22", P214, 89, 214, {5, 22}, {214, 104, 207, 118}),
        G("russian_day_23", P214, 89, 214, {5, 23}, {214, 104, 177, 118}),
        G("russian_day_29", P214, 89, 214, {5, 29}, {214, 104, 183, 118}),
        G("russian_day_30", P214, 89, 214, {5, 30}, {214, 195, 118}),
        G("russian_day_31", P214, 89, 214, {5, 31}, {214, 195, 206, 118}),
        G("danish_may_25", P214, 19, 214, {5, 25}, {214, 181, 118}),
        G("spanish_may_31", P214, 76, 214, {5, 31}, {214, 118, 105, 85}),
        G("italian_may_28", P214, 43, 216, {5, 28}, {216, 178, 118}),
        G("swedish_may_2", P214, 79, 216, {5, 2}, {216, 149, 118}),
        Refused("month_without_day", P214, 255, 214, {5})),
    GoldenName);

// These sentences exist for Korean only, so the same bytes under another nation are refused. The
// received time needs all four bytes: month, day, hour, minute. At midnight the minute words and
// 170 are left out. Caller digits also accept nibble B as 238 and C as 239, where the extension
// sentence uses 56 for C.
INSTANTIATE_TEST_SUITE_P(
    Callers, Away,
    ::testing::Values(
        G("received_midnight", RCV, 47, 236, {5, 15, 0, 0}, {236, 118, 94, 89, 172, 126, 159, 173}),
        G("received_14_35", RCV, 47, 236, {5, 15, 14, 35}, {236, 118, 94, 89, 172, 127, 149, 105, 89, 170, 173}),
        G("received_9_07", RCV, 47, 236, {1, 3, 9, 7}, {236, 114, 87, 172, 126, 156, 91, 170, 173}),
        G("received_12_12", RCV, 47, 236, {1, 3, 12, 12}, {236, 114, 87, 172, 127, 159, 94, 86, 170, 173}),
        G("received_10_20", RCV, 47, 236, {1, 3, 10, 20}, {236, 114, 87, 172, 126, 157, 104, 170, 173}),
        Refused("received_outside_korean", RCV, 255, 236, {5, 15, 14, 35}),
        Refused("received_three_bytes", RCV, 47, 236, {5, 15, 14}),
        G("call_from_korean", FROM, 47, 241, {0x12, 0xAB}, {85, 86, 83, 238, 241}),
        Refused("call_from_danish", FROM, 19, 241, {0x12, 0xAB}),
        Refused("call_from_korean_without_digits", FROM, 47, 241, {}),
        Refused("call_from_korean_invalid", FROM, 47, 241, {0xF1}),
        G("call_to_korean", TO, 47, 242, {0x9C}, {93, 239, 242}),
        Refused("call_to_default", TO, 255, 242, {0x9C})),
    GoldenName);

} // namespace
