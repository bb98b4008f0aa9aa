// Time and date sentences against tables written by hand from the rules and
// examples of each nation's clock and calendar.
#include "prompt_env.h"

#include "prompts/base.h"

using namespace prompt_test;

namespace {

// Empty argument braces still stand for a body with a set byte, which gives a sentence without a
// time. The row that passes 0 as its last value has the phrase alone and is refused.
class Clock : public GoldenTable {};
TEST_P(Clock, Sentence) { CheckGolden(GetParam()); }

// By default the hour is said on a twelve-hour clock as 84 plus the hour, a minute below ten gets
// the zero word 84 in front, and the half of the day comes last: 14:05 is 86, 84, 89, 127. Hour 0
// with a minute byte is said as 84, but a missing time is said as twelve, 96 and 126. A time out
// of range, such as 25:61, is treated as 0:00.
const auto T = compose_time_is;
// Follows the clock rules of the time sentence but keeps its phrase 27 in front for Russian, where
// the time sentence drops 131. An Italian hour of 24 alone is 84 here and 104, 88 there.
const auto W = compose_wakeup_time;
// The month is 113 plus its number; a month of 13 falls back to January (114), while 0 is not
// corrected and gives 113. Both bytes are required, so a month without a day is refused.
const auto D = compose_date_is;

// Russian picks the word after a number by its ending: hour 1 or 21 takes 201, 2 to 4 and 22 take
// 202, and 0, 5, 14 and 20 take 200. Minutes do the same with 204, 205 and 203, and a final 1 or 2
// has its own form, 198 or 199, so 21:01 is 104, 85, 201, 198, 204. Danish says the unit first,
// 186 plus the unit, so 45 is 191, 106. Italian puts 126 between hour and minute and has single
// words for 21, 28 and 31. Turkish uses 83 as the zero before a short minute; Swedish and Danish
// use none.
INSTANTIATE_TEST_SUITE_P(
    Time, Clock,
    ::testing::Values(
        // Examples and edge cases of the sentence.
        G("default_14_05", T, 255, 131, {14, 5}, {131, 86, 84, 89, 127}),
        G("default_0_30", T, 255, 131, {0, 30}, {131, 84, 105, 126}),
        G("default_12_00", T, 255, 131, {12, 0}, {131, 96, 127}),
        G("korean_9_15", T, 47, 131, {9, 15}, {131, 126, 156, 94, 89, 170, 173}),
        G("russian_21_01", T, 89, 131, {21, 1}, {104, 85, 201, 198, 204}),
        G("danish_22_45", T, 19, 131, {22, 45}, {131, 188, 104, 191, 106}),
        G("italian_21_28", T, 43, 131, {21, 28}, {131, 177, 126, 178}),
        G("no_time_default", T, 255, 131, {}, {131, 96, 126}),
        G("hour_alone_7", T, 255, 131, {7}, {131, 91, 126}),
        G("hour_alone_19", T, 255, 131, {19}, {131, 91, 127}),
        G("out_of_range_is_midnight", T, 255, 131, {25, 61}, {131, 84, 126}),
        G("russian_24_00", T, 89, 131, {24, 0}, {202}),
        G("russian_2_33", T, 89, 131, {2, 33}, {86, 202, 105, 87, 205}),
        G("italian_hour_alone_24", T, 43, 131, {24}, {131, 104, 88}),
        G("italian_wakeup_hour_alone_24", W, 43, 27, {24}, {27, 84}),
        // Korean hour 0 is said with the hour word of twelve in every form.
        G("korean_hour_alone_0", T, 47, 131, {0}, {131, 126, 159, 173}),
        G("korean_0_00", T, 47, 131, {0, 0}, {131, 126, 159, 173}),
        G("korean_0_07", T, 47, 131, {0, 7}, {131, 126, 159, 91, 170, 173}),
        // The other branches, by their rules.
        G("no_time_italian", T, 43, 131, {}, {131, 104, 88}),
        G("no_time_swedish", T, 79, 131, {}, {131, 104, 88}),
        G("no_time_danish", T, 19, 131, {}, {131, 190, 104}),
        G("no_time_korean", T, 47, 131, {}, {131, 126, 159, 173}),
        G("no_time_russian", T, 89, 131, {}, {83, 200}),
        G("korean_hour_alone_12", T, 47, 131, {12}, {131, 127, 159, 173}),
        G("korean_hour_alone_13", T, 47, 131, {13}, {131, 127, 148, 173}),
        G("korean_hour_alone_24", T, 47, 131, {24}, {131, 127, 159, 173}),
        G("danish_hour_alone_22", T, 19, 131, {22}, {131, 188, 104}),
        G("danish_hour_alone_12", T, 19, 131, {12}, {131, 96}),
        G("swedish_hour_alone_21", T, 79, 131, {21}, {131, 104, 85}),
        G("turkish_hour_alone_7", T, 83, 131, {7}, {131, 91}),
        G("italian_hour_alone_21", T, 43, 131, {21}, {131, 177}),
        G("italian_hour_alone_23", T, 43, 131, {23}, {131, 104, 87}),
        G("russian_hour_alone_3", T, 89, 131, {3}, {87, 202}),
        G("turkish_10_05", T, 83, 131, {10, 5}, {131, 94, 83, 89}),
        G("swedish_10_05", T, 79, 131, {10, 5}, {131, 94, 89}),
        G("default_10_05", T, 255, 131, {10, 5}, {131, 94, 84, 89, 126}),
        G("default_10_10", T, 255, 131, {10, 10}, {131, 94, 94, 126}),
        G("default_8_17", T, 255, 131, {8, 17}, {131, 92, 101, 126}),
        G("korean_10_12", T, 47, 131, {10, 12}, {131, 126, 157, 94, 86, 170, 173}),
        G("korean_14_30", T, 47, 131, {14, 30}, {131, 127, 149, 105, 170, 173}),
        G("italian_10_31", T, 43, 131, {10, 31}, {131, 94, 126, 179}),
        G("italian_24_10", T, 43, 131, {24, 10}, {131, 84, 126, 94}),
        G("italian_22_40", T, 43, 131, {22, 40}, {131, 104, 86, 126, 106}),
        G("italian_9_59", T, 43, 131, {9, 59}, {131, 93, 126, 107, 93}),
        G("danish_10_20", T, 19, 131, {10, 20}, {131, 94, 104}),
        G("danish_5_38", T, 19, 131, {5, 38}, {131, 89, 194, 105}),
        G("danish_5_07_no_zero_word", T, 19, 131, {5, 7}, {131, 89, 91}),
        G("default_23_59", T, 255, 131, {23, 59}, {131, 95, 107, 93, 127}),
        G("default_24_00_is_twelve_after_noon", T, 255, 131, {24, 0}, {131, 96, 127}),
        G("default_minute_60", T, 255, 131, {3, 60}, {131, 87, 108, 126}),
        G("russian_5_02", T, 89, 131, {5, 2}, {89, 200, 199, 205}),
        G("russian_1_05", T, 89, 131, {1, 5}, {85, 201, 89, 203}),
        G("russian_0_20", T, 89, 131, {0, 20}, {83, 200, 104, 203}),
        G("russian_22_60", T, 89, 131, {22, 60}, {104, 86, 202}),
        G("russian_4_41", T, 89, 131, {4, 41}, {88, 202, 106, 198, 204}),
        G("russian_20_50", T, 89, 131, {20, 50}, {104, 200, 107, 203}),
        G("wakeup_russian_14_05", W, 89, 27, {14, 5}, {27, 98, 200, 89, 203}),
        G("wakeup_default_14_05", W, 255, 27, {14, 5}, {27, 86, 84, 89, 127}),
        G("wakeup_korean_hour_alone_0", W, 47, 27, {0}, {27, 126, 159, 173}),
        G("wakeup_no_time_default", W, 255, 27, {}, {27, 96, 126}),
        GN("two_bytes_and_more_say_hour_and_minute", T, 255, 131, {14, 5, 9}, 4, {131, 86, 84, 89, 127}),
        Refused("phrase_alone_lacks_hour_and_minute", T, 255, 131, {}, 0)),
    GoldenName);

// Default, Korean and Spanish say the month before the day; the other nations say the day first.
// Default days are 147 plus the day up to 20, then a ten and a unit: 25 is 104, 152, while 30 is
// the single prompt 168. Russian uses 222 plus the day, so 5 is 227 and 22 is 104, 224, and drops
// the phrase. Danish has one prompt for 25 (181), although its clock builds such numbers from two.
// Italian has an ordinal only for the first. A day past 31 is left out, but Korean still says 172
// and 173.
INSTANTIATE_TEST_SUITE_P(
    Date, Clock,
    ::testing::Values(
        G("default_march_1", D, 255, 132, {3, 1}, {132, 116, 148}),
        G("russian_march_22", D, 89, 132, {3, 22}, {104, 224, 116}),
        G("korean_may_15", D, 47, 132, {5, 15}, {132, 118, 94, 89, 172, 173}),
        G("swedish_april_2", D, 79, 132, {4, 2}, {132, 149, 117}),
        G("month_0_is_113", D, 255, 132, {0, 1}, {132, 113, 148}),
        G("month_13_day_40", D, 255, 132, {13, 40}, {132, 114}),
        G("norwegian_june_1", D, 60, 132, {6, 1}, {132, 148, 119}),
        G("italian_may_1", D, 43, 132, {5, 1}, {132, 148, 118}),
        G("italian_may_2", D, 43, 132, {5, 2}, {132, 86, 118}),
        G("italian_may_21", D, 43, 132, {5, 21}, {132, 177, 118}),
        G("italian_may_28", D, 43, 132, {5, 28}, {132, 178, 118}),
        G("italian_may_25", D, 43, 132, {5, 25}, {132, 104, 89, 118}),
        G("italian_may_30", D, 43, 132, {5, 30}, {132, 105, 118}),
        G("italian_may_31", D, 43, 132, {5, 31}, {132, 179, 118}),
        G("danish_may_25", D, 19, 132, {5, 25}, {132, 181, 118}),
        G("danish_may_30", D, 19, 132, {5, 30}, {132, 168, 118}),
        G("danish_may_31", D, 19, 132, {5, 31}, {132, 186, 118}),
        G("spanish_march_5", D, 76, 132, {3, 5}, {132, 116, 89}),
        G("spanish_march_31", D, 76, 132, {3, 31}, {132, 116, 105, 85}),
        G("spanish_march_23", D, 76, 132, {3, 23}, {132, 116, 104, 87}),
        G("turkish_march_23", D, 83, 132, {3, 23}, {132, 104, 87, 116}),
        G("turkish_march_30", D, 83, 132, {3, 30}, {132, 105, 116}),
        G("russian_march_5", D, 89, 132, {3, 5}, {227, 116}),
        G("russian_march_30", D, 89, 132, {3, 30}, {243, 116}),
        G("russian_march_31", D, 89, 132, {3, 31}, {105, 223, 116}),
        G("default_december_25", D, 255, 132, {12, 25}, {132, 125, 104, 152}),
        G("default_december_20", D, 255, 132, {12, 20}, {132, 125, 167}),
        G("default_december_30", D, 255, 132, {12, 30}, {132, 125, 168}),
        G("default_december_31", D, 255, 132, {12, 31}, {132, 125, 105, 148}),
        G("default_day_0", D, 255, 132, {12, 0}, {132, 125, 147}),
        G("korean_day_10", D, 47, 132, {1, 10}, {132, 114, 94, 172, 173}),
        G("korean_day_11", D, 47, 132, {1, 11}, {132, 114, 94, 85, 172, 173}),
        G("korean_day_20", D, 47, 132, {1, 20}, {132, 114, 104, 172, 173}),
        G("korean_day_25", D, 47, 132, {1, 25}, {132, 114, 104, 89, 172, 173}),
        G("korean_day_31", D, 47, 132, {1, 31}, {132, 114, 105, 85, 172, 173}),
        G("korean_day_32", D, 47, 132, {1, 32}, {132, 114, 172, 173}),
        Refused("month_without_day", D, 255, 132, {3}),
        Refused("no_date", D, 47, 132, {})),
    GoldenName);

} // namespace
