// The US English, Israeli, Chinese and Greek families: their phrase tables,
// their own sentences against tables written by hand from the rules and
// examples of each family, and their sentences through the order.
#include "prompt_env.h"
#include "channel/chanrec.h"

#include "prompts/families/america.h"
#include "prompts/families/families.h"

using namespace prompt_test;

namespace {

// -- Routing: phrase code (and nbytes) to the composer of each family.

struct FamilyRoute {
    // An owned string, because the shared rows build their names at run time.
    std::string name;
    // The routing function of one family. It only picks a composer from the phrase code and
    // nbytes; nothing is spoken.
    ppt_composer (*route)(u16, u16);
    u16 phrase;
    // Counts the set byte along with the arguments: four argument bytes give 5, and 1 means no
    // argument. Phrase 241 shows why it matters, as 0 selects orz_ppt_PLAY_ALL and a larger value
    // another composer.
    u16 nbytes;
    ppt_composer want;
};
void PrintTo(const FamilyRoute &c, std::ostream *os) { *os << c.name; }

class Routes : public ::testing::TestWithParam<FamilyRoute> {};

TEST_P(Routes, PhraseCodeSelectsTheComposer)
{
    const FamilyRoute &c = GetParam();
    // Compares function addresses, so a row fails even when a wrong composer would happen to build
    // the same sentence.
    EXPECT_EQ(c.route(c.phrase, c.nbytes), c.want);
}

// The routes hand out a compose function wrapped in ppt_speak_default. Naming the same
// instantiation here gives the same address, which is what the comparison needs.
template <PptCompose F>
constexpr ppt_composer D = ppt_speak_default<F>;
// The composer for phrases that are spoken without their arguments: us_241_with_arguments_alone
// further down sends 0x12 and gets the list {241}.
constexpr ppt_composer ALONE = orz_ppt_play_start;

// Writes out the rows in which the families differ or a table ends, then adds the rows several
// families have in common by loops.
std::vector<FamilyRoute> RouteRows()
{
    const auto us = ppt_route_CT_AMERICA;
    const auto il = ppt_route_CT_ISRAEL;
    const auto cn = ppt_route_CT_CHINA;
    const auto gr = ppt_route_CT_GREECE;
    // The rows sit on the edges of each table: 18, 19, 318 and 319 for US English, 255 and 256 for
    // Israel, 8 and 9 for China. Codes such as 212, 236, 241 and 264 appear for more than one
    // family because the families treat them differently, so a row copied into the wrong table
    // shows up.
    std::vector<FamilyRoute> rows = {
        {"us_18_below_the_table", us, 18, 1, ALONE},
        {"us_19", us, 19, 5, D<compose_you_have_CT_AMERICA>},
        {"us_33", us, 33, 2, D<compose_class_of_service_template>},
        {"us_177", us, 177, 2, D<compose_your_call_is_number>},
        {"us_210", us, 210, 3, D<compose_fwd_to_icr_other_nation>},
        {"us_212", us, 212, 1, ALONE},
        {"us_217", us, 217, 1, ALONE},
        {"us_221", us, 221, 1, ALONE},
        {"us_222", us, 222, 1, ALONE},
        {"us_236", us, 236, 5, ALONE},
        {"us_241_alone", us, 241, 0, orz_ppt_PLAY_ALL},
        {"us_241_with_arguments", us, 241, 2, ALONE},
        {"us_242", us, 242, 2, ALONE},
        {"us_244", us, 244, 1, ppt_test_phrase_CT_AMERICA},
        {"us_249", us, 249, 1, ppt_test_phrase_CT_AMERICA},
        {"us_250", us, 250, 1, ALONE},
        {"us_255", us, 255, 1, orz_ppt_PLAY_ENTER_PWD},
        {"us_263_not_in_the_table", us, 263, 2, ALONE},
        {"us_264", us, 264, 2, D<compose_press_x>},
        {"us_271", us, 271, 2, D<compose_bolvane_269>},
        {"us_292", us, 292, 2, D<compose_bolvane_269>},
        {"us_297", us, 297, 5, D<compose_bolvane_297>},
        {"us_309", us, 309, 2, D<compose_bolvane_309>},
        {"us_318", us, 318, 2, D<compose_bolvane_318>},
        {"us_319_above_the_table", us, 319, 1, ALONE},
        {"il_18", il, 18, 1, ALONE},
        {"il_19", il, 19, 5, D<compose_you_have_CT_ISRAEL>},
        {"il_33", il, 33, 2, D<compose_class_of_service_template>},
        {"il_131", il, 131, 3, D<compose_time_CT_ISRAEL>},
        {"il_132", il, 132, 3, D<compose_date_CT_ISRAEL>},
        {"il_177", il, 177, 2, D<compose_your_call_is_number_CT_ISRAEL>},
        {"il_212", il, 212, 1, ALONE},
        {"il_217", il, 217, 1, ALONE},
        {"il_221", il, 221, 1, ALONE},
        {"il_222", il, 222, 1, ALONE},
        {"il_214", il, 214, 3, D<compose_preselected_03_05>},
        {"il_230", il, 230, 3, D<compose_time_CT_ISRAEL>},
        {"il_231", il, 231, 3, D<compose_time_CT_ISRAEL>},
        {"il_232", il, 232, 3, D<compose_date_CT_ISRAEL>},
        {"il_236", il, 236, 5, D<compose_received_time_is>},
        {"il_241_alone", il, 241, 0, orz_ppt_PLAY_ALL},
        {"il_241_with_arguments", il, 241, 3, ppt_CALL_FROM_XXXX},
        {"il_242", il, 242, 2, ALONE},
        {"il_245", il, 245, 3, D<compose_time_CT_ISRAEL>},
        {"il_255", il, 255, 1, orz_ppt_PLAY_ENTER_PWD},
        {"il_256_above_the_table", il, 256, 1, ALONE},
        {"il_264", il, 264, 2, ALONE},
        {"cn_8_below_the_table", cn, 8, 1, ALONE},
        {"cn_9", cn, 9, 1, D<compose_preselected_9_233>},
        {"cn_14", cn, 14, 1, D<compose_sorry_added>},
        {"cn_175", cn, 175, 1, D<compose_sorry_added>},
        {"cn_19", cn, 19, 5, D<compose_you_have_CT_CHINA>},
        {"cn_62", cn, 62, 5, D<compose_ip_address_CT_CHINA>},
        {"cn_63", cn, 63, 7, D<compose_mac_address_CT_CHINA>},
        {"cn_212", cn, 212, 1, D<compose_sorry_added>},
        {"cn_217", cn, 217, 1, D<compose_sorry_added>},
        {"cn_221", cn, 221, 1, D<compose_sorry_added>},
        {"cn_222", cn, 222, 1, D<compose_sorry_added>},
        {"cn_215", cn, 215, 3, D<compose_time_CT_CHINA>},
        {"cn_216", cn, 216, 3, D<compose_date_CT_CHINA>},
        {"cn_230", cn, 230, 3, ALONE},
        {"cn_236", cn, 236, 5, D<compose_received_time_is>},
        {"cn_241_alone", cn, 241, 0, orz_ppt_PLAY_ALL},
        {"cn_241_with_arguments", cn, 241, 3, D<compose_call_from_xxxx>},
        {"cn_242", cn, 242, 2, ALONE},
        {"cn_245", cn, 245, 2, ALONE},
        {"cn_255", cn, 255, 1, orz_ppt_PLAY_ENTER_PWD},
        {"cn_264", cn, 264, 2, ALONE},
        {"gr_18", gr, 18, 1, ALONE},
        {"gr_19", gr, 19, 7, D<compose_you_have>},
        {"gr_33", gr, 33, 2, D<compose_class_of_service_template>},
        {"gr_131", gr, 131, 3, D<compose_time_is>},
        {"gr_212", gr, 212, 1, ALONE},
        {"gr_217", gr, 217, 1, ALONE},
        {"gr_221", gr, 221, 1, ALONE},
        {"gr_222", gr, 222, 1, ALONE},
        {"gr_236", gr, 236, 5, ALONE},
        {"gr_241_alone", gr, 241, 0, orz_ppt_PLAY_ALL},
        {"gr_241_with_arguments", gr, 241, 3, ALONE},
        {"gr_242", gr, 242, 2, ALONE},
        {"gr_244", gr, 244, 1, ALONE},
        {"gr_255", gr, 255, 1, orz_ppt_PLAY_ENTER_PWD},
        {"gr_264", gr, 264, 2, ALONE},
        {"gr_318", gr, 318, 2, ALONE},
    };
    // The rows every template family shares, by the default nations' rules.
    const std::pair<u16, ppt_composer> shared[] = {
        {29, D<compose_fwd_stn>},       {30, D<compose_fwd_speed>},
        {31, D<compose_queued_co>},     {133, D<compose_extension_is>},
        {209, D<compose_extend_fwd>},   {210, D<compose_fwd_to_icr_other_nation>},
        {211, D<compose_preselected_07_08_211>}, {218, D<compose_preselected_07_08_211>},
        {219, D<compose_preselected_07_08_211>}};
    // The loops below pick families by index, so a new one belongs at the end: 0 is us, 1 il, 2 cn
    // and 3 gr.
    const std::pair<const char *, ppt_composer (*)(u16, u16)> families[] = {{"us", us}, {"il", il}, {"cn", cn}, {"gr", gr}};
    // Four families by nine phrases give 36 rows with names such as us_shared_29. The names must
    // stay unique, as googletest refuses duplicates within a suite.
    for (const auto &[fname, route] : families)
        for (const auto &[phrase, want] : shared)
            rows.push_back({std::string(fname) + "_shared_" + std::to_string(phrase), route, phrase, 2, want});
    // China is left out because phrases 62 and 63 have composers of their own there, listed above.
    for (const auto &[fname, route] : {families[0], families[1], families[3]}) {
        rows.push_back({std::string(fname) + "_ip", route, 62, 5, D<compose_ip_address>});
        rows.push_back({std::string(fname) + "_mac", route, 63, 7, D<compose_mac_address>});
    }
    // Only US English and Greece take the common time and date composers for these four phrases.
    // Israel and China have their own time and date sentences.
    for (const auto &[fname, route] : {families[0], families[3]}) {
        rows.push_back({std::string(fname) + "_27", route, 27, 3, D<compose_wakeup_time>});
        rows.push_back({std::string(fname) + "_132", route, 132, 3, D<compose_date_is>});
        rows.push_back({std::string(fname) + "_215", route, 215, 3, D<compose_preselected_02_04_09>});
        rows.push_back({std::string(fname) + "_216", route, 216, 3, D<compose_preselected_03_05>});
    }
    return rows;
}

// The row name becomes the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, Routes, ::testing::ValuesIn(RouteRows()),
                         [](const auto &info) { return info.param.name; });

// -- Golden tables of the families' own sentences.

class Families : public GoldenTable {};
// Calls the composer of the row directly, without a set or an order, and compares the list of
// prompt numbers it builds.
TEST_P(Families, Sentence) { CheckGolden(GetParam()); }

// New messages first, then saved ones, each as 16 bits with the high byte first: Counts(1002, 2)
// gives 03 EA 00 02.
std::vector<u8> Counts(u16 n, u16 s) { return {u8(n >> 8), u8(n), u8(s >> 8), u8(s)}; }
// Adds the urgent count as the last two bytes. US English speaks it first all the same: Counts3(1,
// 2, 3) begins with 19, 87, 277, 130.
std::vector<u8> Counts3(u16 n, u16 s, u16 u)
{
    return {u8(n >> 8), u8(n), u8(s >> 8), u8(s), u8(u >> 8), u8(u)};
}

const auto USC = compose_you_have_CT_AMERICA;
const auto COS = compose_class_of_service_template;

// A digit n is prompt 84 + n, so press_9 ends in 93. In packed numbers each half byte is a digit,
// A is the digit 0 and 0 is skipped: 0x12 0xA0 gives 85, 86, 84. Phrase 318 takes elements of id,
// length and value. Their order does not matter, the first of an id counts, and bytes such as 0x80
// stand alone without a length. Extension 0x12, time 14:05 and March 22 come out in that fixed
// order, and 296 appears only with an extension. A value running past the list refuses the whole
// sentence.
INSTANTIATE_TEST_SUITE_P(
    UsEnglish, Families,
    ::testing::Values(
        G("counts_urgent_3_new_1_saved_2", USC, 1, 19, Counts3(1, 2, 3),
          {19, 87, 277, 130, 19, 85, 136, 129, 19, 86, 137, 130}),
        G("counts_none", USC, 1, 19, Counts3(0, 0, 0), {19, 135}),
        G("counts_new_1", USC, 1, 19, Counts(1, 0), {19, 85, 136, 129}),
        G("counts_saved_1", USC, 1, 19, Counts(0, 1), {19, 85, 137, 129}),
        G("counts_65535_is_none", USC, 1, 19, Counts3(0xFFFF, 0xFFFF, 0xFFFF), {19, 135}),
        GN("urgent_silent_with_nbytes_8", USC, 1, 19, {0, 0, 0, 0, 0, 3, 9}, 8, {19, 135}),
        G("counts_65534", USC, 1, 19, Counts(65534, 0), {19, 149, 113, 89, 112, 105, 88, 136, 130}),
        Refused("counts_two_bytes", USC, 1, 19, {0, 1}),
        G("class_0", COS, 1, 33, {0}, {33}),
        G("class_64", COS, 1, 33, {64}, {33, 108, 88}),
        G("class_65", COS, 1, 33, {65}, {33, 3}),
        G("class_15", COS, 1, 33, {15}, {33, 99}),
        G("press_9", compose_press_x, 1, 264, {9}, {264, 93}),
        G("press_0", compose_press_x, 1, 264, {0}, {264, 84}),
        G("press_10", compose_press_x, 1, 264, {10}, {264, 3}),
        Refused("press_without_key", compose_press_x, 1, 264, {}),
        G("phrase_alone_269", compose_bolvane_269, 1, 269, {}, {269}),
        G("phrase_and_number_269", compose_bolvane_269, 1, 269, {0x49}, {269, 88, 93}),
        G("phrase_and_number_271", compose_bolvane_269, 1, 271, {0x12, 0xA0}, {271, 85, 86, 84}),
        G("phrase_and_invalid_number", compose_bolvane_269, 1, 292, {0x1D}, {3}),
        G("no_check_263", compose_bolvane_263, 1, 263, {0xDF, 0xB0}, {263, 97, 99, 53}),
        G("heard_at_23_59_jan_31", compose_bolvane_297, 1, 297, {23, 59, 1, 31}, {297, 95, 107, 93, 127, 114, 105, 148}),
        G("heard_at_hour_25", compose_bolvane_297, 1, 297, {25, 0, 5, 21}, {297, 84, 126, 118, 104, 148}),
        G("heard_at_0_05_month_13", compose_bolvane_297, 1, 297, {0, 5, 13, 32}, {297, 84, 84, 89, 126, 114}),
        Refused("heard_at_three_bytes", compose_bolvane_297, 1, 297, {9, 5, 12}),
        G("two_digit_numbers", compose_bolvane_309, 1, 309, {0, 9, 12, 18},
          {309, 84, 84, 314, 84, 93, 314, 85, 86, 314, 85, 92, 314}),
        G("two_digit_19_skipped", compose_bolvane_309, 1, 309, {19}, {309}),
        G("two_digit_set_byte_alone", compose_bolvane_309, 1, 309, {}, {309}),
        G("message_for_no_elements", compose_bolvane_318, 1, 318, {}, {297}),
        G("message_for_empty_extension", compose_bolvane_318, 1, 318, {1, 0}, {296, 297}),
        G("message_for_time_out_of_range", compose_bolvane_318, 1, 318, {3, 2, 25, 61}, {297, 84, 126}),
        G("message_for_all_groups", compose_bolvane_318, 1, 318,
          {1, 2, 0x12, 0xAB, 3, 2, 14, 5, 4, 2, 3, 22},
          {296, 85, 86, 84, 53, 297, 86, 84, 89, 127, 116, 104, 149}),
        G("message_for_any_order", compose_bolvane_318, 1, 318, {4, 2, 3, 22, 1, 1, 0x12},
          {296, 85, 86, 297, 116, 104, 149}),
        G("message_for_extension_without_digits", compose_bolvane_318, 1, 318, {2, 0}, {296, 297}),
        G("message_for_single_byte_elements_skipped", compose_bolvane_318, 1, 318, {0x80, 0xFF, 1, 1, 0x05},
          {296, 89, 297}),
        G("message_for_first_of_an_id", compose_bolvane_318, 1, 318, {1, 1, 0x05, 1, 1, 0x06}, {296, 89, 297}),
        Refused("message_for_value_past_the_list", compose_bolvane_318, 1, 318, {1, 5, 0x12}),
        Refused("message_for_lone_id", compose_bolvane_318, 1, 318, {3, 2, 9, 5, 1}),
        Refused("message_for_one_byte_time", compose_bolvane_318, 1, 318, {3, 1, 14}),
        Refused("message_for_empty_date", compose_bolvane_318, 1, 318, {4, 0}),
        G("time_0_05", compose_time_is, 1, 131, {0, 5}, {131, 84, 84, 89, 126}),
        G("time_12_10", compose_time_is, 1, 131, {12, 10}, {131, 96, 94, 127}),
        G("time_24_59", compose_time_is, 1, 131, {24, 59}, {131, 96, 107, 93, 127}),
        G("time_25_60", compose_time_is, 1, 131, {25, 60}, {131, 84, 108, 126}),
        G("time_hour_0_alone", compose_time_is, 1, 131, {0}, {131, 84, 126}),
        G("date_month_13_day_21", compose_date_is, 1, 132, {13, 21}, {132, 114, 104, 148}),
        G("date_day_32", compose_date_is, 1, 132, {5, 32}, {132, 118})),
    GoldenName);

// A count of 1 is spoken without a number, as 226 for new and 228 for saved, and a count of
// exactly 2 uses 229. Inside a larger number 2 stays 86, so 1002 gives 85, 113, 86. With no new
// messages the sentence is 224 alone. Times use the 24-hour clock: 23:59 is 104, 87, 107, 93, and
// a missing argument reads as hour 24. Dates put the day before the month, which is 232 plus its
// number: May 21 is 104, 148, 237. Phrase 132 itself is replaced by 232.
INSTANTIATE_TEST_SUITE_P(
    Israeli, Families,
    ::testing::Values(
        G("counts_3_5", compose_you_have_CT_ISRAEL, 42, 19, Counts(3, 5), {19, 87, 227, 19, 89, 228}),
        G("counts_1_0", compose_you_have_CT_ISRAEL, 42, 19, Counts(1, 0), {19, 226}),
        G("counts_2_1", compose_you_have_CT_ISRAEL, 42, 19, Counts(2, 1), {19, 229, 227, 19, 228}),
        G("counts_0_7_is_224_alone", compose_you_have_CT_ISRAEL, 42, 19, Counts(0, 7), {224}),
        G("counts_1002_2", compose_you_have_CT_ISRAEL, 42, 19, Counts(1002, 2), {19, 85, 113, 86, 227, 19, 229, 228}),
        G("counts_1001_and_12", compose_you_have_CT_ISRAEL, 42, 19, Counts(1001, 12), {19, 85, 113, 85, 227, 19, 96, 228}),
        G("counts_250_and_40", compose_you_have_CT_ISRAEL, 42, 19, Counts(250, 40), {19, 86, 112, 107, 227, 19, 106, 228}),
        G("time_no_argument", compose_time_CT_ISRAEL, 42, 131, {}, {131, 104, 88}),
        G("time_hour_21_alone", compose_time_CT_ISRAEL, 42, 131, {21}, {131, 104, 85}),
        G("time_9_07", compose_time_CT_ISRAEL, 42, 131, {9, 7}, {131, 93, 84, 91}),
        G("time_13_05", compose_time_CT_ISRAEL, 42, 131, {13, 5}, {131, 97, 84, 89}),
        G("time_23_59", compose_time_CT_ISRAEL, 42, 131, {23, 59}, {131, 104, 87, 107, 93}),
        G("time_13_60", compose_time_CT_ISRAEL, 42, 131, {13, 60}, {131, 97, 108}),
        G("time_13_61", compose_time_CT_ISRAEL, 42, 131, {13, 61}, {131, 97}),
        G("time_hour_25", compose_time_CT_ISRAEL, 42, 131, {25}, {131, 84}),
        G("time_13_15", compose_time_CT_ISRAEL, 42, 131, {13, 15}, {131, 97, 99}),
        G("wakeup_7_30", compose_time_CT_ISRAEL, 42, 27, {7, 30}, {27, 91, 105}),
        G("away_until_20_00", compose_time_CT_ISRAEL, 42, 220, {20, 0}, {220, 104}),
        G("time_is_at", compose_time_CT_ISRAEL, 42, 245, {24}, {245, 104, 88}),
        G("today_8_30", compose_time_CT_ISRAEL, 42, 230, {8, 30}, {230, 245, 92, 105}),
        G("yesterday_8_30", compose_time_CT_ISRAEL, 42, 231, {8, 30}, {231, 245, 92, 105}),
        G("date_21_may", compose_date_CT_ISRAEL, 42, 132, {5, 21}, {232, 104, 148, 237}),
        G("date_1_january", compose_date_CT_ISRAEL, 42, 132, {1, 1}, {232, 148, 233}),
        G("date_32_may", compose_date_CT_ISRAEL, 42, 132, {5, 32}, {232, 237}),
        G("date_month_13", compose_date_CT_ISRAEL, 42, 232, {13, 1}, {232, 148, 233}),
        G("date_month_0", compose_date_CT_ISRAEL, 42, 232, {0, 30}, {232, 168, 232}),
        G("date_31_december", compose_date_CT_ISRAEL, 42, 132, {12, 31}, {232, 105, 148, 244}),
        Refused("date_one_byte", compose_date_CT_ISRAEL, 42, 132, {12}),
        G("away_until_31_december", compose_preselected_03_05, 1, 214, {12, 31}, {214, 125, 105, 148}),
        G("away_until_21_may", compose_preselected_03_05, 1, 214, {5, 21}, {214, 118, 104, 148}),
        G("position_0", compose_your_call_is_number_CT_ISRAEL, 42, 177, {0}, {196}),
        G("position_7", compose_your_call_is_number_CT_ISRAEL, 42, 177, {7}, {196, 91}),
        G("position_125", compose_your_call_is_number_CT_ISRAEL, 42, 177, {125}, {196, 85, 112, 104, 89}),
        G("position_13", compose_your_call_is_number_CT_ISRAEL, 42, 177, {13}, {196, 97}),
        G("position_250", compose_your_call_is_number_CT_ISRAEL, 42, 177, {250}, {196, 86, 112, 107}),
        G("icr_nbytes_3", compose_fwd_to_icr_other_nation, 1, 210, {7, 5}, {210, 89}),
        G("icr_other_nbytes", compose_fwd_to_icr_other_nation, 1, 210, {7}, {210, 84})),
    GoldenName);

// Thousands are followed by 229 and hundreds by 230, and 83 fills a gap before a lower place: 101
// is 112, 230, 83, 85. One 83 covers two empty places, so 3005 is 87, 229, 83, 89, while 110 needs
// none. Hours end in 225 and minutes in 226; minutes of 0 or above 60 are left out. In addresses
// the digit 1 is 231 and not 85, so 192 is 231, 93, 86. The hardware address reads each half byte
// as hexadecimal, where A is 139 and F is 144.
INSTANTIATE_TEST_SUITE_P(
    Chinese, Families,
    ::testing::Values(
        G("counts_none", compose_you_have_CT_CHINA, 13, 19, Counts(0, 0xFFFF), {135}),
        G("counts_new_1", compose_you_have_CT_CHINA, 13, 19, Counts(1, 0), {19, 85, 232, 136, 129}),
        G("counts_3_5", compose_you_have_CT_CHINA, 13, 19, Counts(3, 5), {19, 87, 232, 136, 129, 19, 89, 232, 137, 129}),
        G("counts_0_2", compose_you_have_CT_CHINA, 13, 19, Counts(0, 2), {19, 86, 232, 137, 129}),
        G("counts_new_1010", compose_you_have_CT_CHINA, 13, 19, Counts(1010, 0), {19, 113, 229, 83, 94, 232, 136, 129}),
        G("count_100", compose_you_have_CT_CHINA, 13, 19, Counts(100, 0), {19, 112, 230, 232, 136, 129}),
        G("count_101", compose_you_have_CT_CHINA, 13, 19, Counts(101, 0), {19, 112, 230, 83, 85, 232, 136, 129}),
        G("count_110", compose_you_have_CT_CHINA, 13, 19, Counts(110, 0), {19, 112, 230, 94, 232, 136, 129}),
        G("count_1000", compose_you_have_CT_CHINA, 13, 19, Counts(1000, 0), {19, 113, 229, 232, 136, 129}),
        G("count_1105", compose_you_have_CT_CHINA, 13, 19, Counts(1105, 0), {19, 113, 229, 112, 230, 83, 89, 232, 136, 129}),
        G("count_2020", compose_you_have_CT_CHINA, 13, 19, Counts(2020, 0), {19, 86, 229, 83, 104, 232, 136, 129}),
        G("count_3005", compose_you_have_CT_CHINA, 13, 19, Counts(3005, 0), {19, 87, 229, 83, 89, 232, 136, 129}),
        G("count_21", compose_you_have_CT_CHINA, 13, 19, Counts(21, 0), {19, 104, 85, 232, 136, 129}),
        G("count_15_saved", compose_you_have_CT_CHINA, 13, 19, Counts(0, 15), {19, 99, 232, 137, 129}),
        G("count_345", compose_you_have_CT_CHINA, 13, 19, Counts(345, 0), {19, 87, 230, 106, 89, 232, 136, 129}),
        G("time_no_argument", compose_time_CT_CHINA, 13, 131, {}, {131, 83, 225}),
        G("time_hour_24_alone", compose_time_CT_CHINA, 13, 131, {24}, {131, 84, 225}),
        G("time_9_07", compose_time_CT_CHINA, 13, 131, {9, 7}, {131, 93, 225, 83, 91, 226}),
        G("time_9_61", compose_time_CT_CHINA, 13, 131, {9, 61}, {131, 93, 225}),
        G("time_13_00", compose_time_CT_CHINA, 13, 131, {13, 0}, {131, 97, 225}),
        G("time_13_05", compose_time_CT_CHINA, 13, 131, {13, 5}, {131, 97, 225, 83, 89, 226}),
        G("time_13_45", compose_time_CT_CHINA, 13, 131, {13, 45}, {131, 97, 225, 106, 89, 226}),
        G("time_23_10", compose_time_CT_CHINA, 13, 131, {23, 10}, {131, 104, 87, 225, 94, 226}),
        G("time_8_20", compose_time_CT_CHINA, 13, 131, {8, 20}, {131, 92, 225, 104, 226}),
        G("wakeup_6_30", compose_time_CT_CHINA, 13, 27, {6, 30}, {27, 90, 225, 105, 226}),
        G("away_until_14_30", compose_time_CT_CHINA, 13, 215, {14, 30}, {36, 215, 98, 225, 105, 226}),
        G("date_21_may", compose_date_CT_CHINA, 13, 132, {5, 21}, {132, 118, 104, 85, 224}),
        G("date_day_0", compose_date_CT_CHINA, 13, 132, {5, 0}, {132, 118, 84, 224}),
        G("date_day_32", compose_date_CT_CHINA, 13, 132, {5, 32}, {132, 118}),
        G("date_day_30", compose_date_CT_CHINA, 13, 132, {5, 30}, {132, 118, 105, 224}),
        G("away_until_13_31", compose_date_CT_CHINA, 13, 216, {13, 31}, {36, 216, 114, 105, 85, 224}),
        Refused("date_one_byte", compose_date_CT_CHINA, 13, 132, {5}),
        G("position_0", compose_your_call_is_number_CT_CHINA, 13, 177, {0}, {196, 197}),
        G("position_5", compose_your_call_is_number_CT_CHINA, 13, 177, {5}, {196, 89, 197}),
        G("position_45", compose_your_call_is_number_CT_CHINA, 13, 177, {45}, {196, 106, 89, 197}),
        G("position_7", compose_your_call_is_number_CT_CHINA, 13, 177, {7}, {196, 91, 197}),
        G("position_105", compose_your_call_is_number_CT_CHINA, 13, 177, {105}, {196, 112, 230, 83, 89, 197}),
        G("position_125", compose_your_call_is_number_CT_CHINA, 13, 177, {125}, {196, 112, 230, 104, 89, 197}),
        G("position_200", compose_your_call_is_number_CT_CHINA, 13, 177, {200}, {196, 86, 230, 197}),
        G("ip_192_168_1_10", compose_ip_address_CT_CHINA, 13, 62, {192, 168, 1, 10},
          {62, 231, 93, 86, 138, 231, 90, 92, 138, 231, 138, 231, 84}),
        G("ip_10_0_0_1", compose_ip_address_CT_CHINA, 13, 62, {10, 0, 0, 1}, {62, 231, 84, 138, 84, 138, 84, 138, 231}),
        G("ip_101", compose_ip_address_CT_CHINA, 13, 62, {101, 0, 0, 0}, {62, 231, 84, 231, 138, 84, 138, 84, 138, 84}),
        Refused("ip_three_octets", compose_ip_address_CT_CHINA, 13, 62, {10, 0, 1}),
        G("mac", compose_mac_address_CT_CHINA, 13, 63, {0x01, 0x1A, 0xF2, 0x00, 0x91, 0x34},
          {63, 84, 231, 231, 139, 144, 86, 84, 84, 93, 231, 87, 88}),
        G("phrase_9", compose_preselected_9_233, 13, 9, {}, {9, 233}),
        G("sorry_14", compose_sorry_added, 13, 14, {1, 2}, {36, 14}),
        G("sorry_212", compose_sorry_added, 13, 212, {}, {36, 212})),
    GoldenName);

// These rows use the common composers, so a change for one nation shows here too. Six count bytes
// are accepted, but the third count is not spoken, unlike in US English. Hours follow the 12-hour
// clock with 126 before noon and 127 after: 23:59 is 95, 107, 93, 127. Hour 24 gives 96 with 127,
// hour 0 gives 84 with 126, and no argument gives 96 with 126. A month is 113 plus its number, 13
// falls back to 114, and a day of 32 is dropped.
INSTANTIATE_TEST_SUITE_P(
    Greek, Families,
    ::testing::Values(
        G("counts_none", compose_you_have, 1, 19, Counts(0, 0), {19, 135}),
        G("counts_1_0", compose_you_have, 1, 19, Counts(1, 0), {19, 85, 136, 129}),
        G("counts_3_1", compose_you_have, 1, 19, Counts(3, 1), {19, 87, 136, 130, 19, 85, 137, 129}),
        G("counts_2_3", compose_you_have, 1, 19, Counts(2, 3), {19, 86, 136, 130, 19, 87, 137, 130}),
        G("counts_115_2040", compose_you_have, 1, 19, Counts(115, 2040),
          {19, 85, 112, 99, 136, 130, 19, 86, 113, 106, 137, 130}),
        G("counts_six_bytes_no_urgent", compose_you_have, 1, 19, Counts3(0, 1, 4), {19, 85, 137, 129}),
        G("time_no_argument", compose_time_is, 1, 131, {}, {131, 96, 126}),
        G("time_9_05", compose_time_is, 1, 131, {9, 5}, {131, 93, 84, 89, 126}),
        G("time_12_30", compose_time_is, 1, 131, {12, 30}, {131, 96, 105, 127}),
        G("time_23_59", compose_time_is, 1, 131, {23, 59}, {131, 95, 107, 93, 127}),
        G("time_24_00", compose_time_is, 1, 131, {24, 0}, {131, 96, 127}),
        G("time_hour_25_alone", compose_time_is, 1, 131, {25}, {131, 84, 126}),
        G("time_hour_12_alone", compose_time_is, 1, 131, {12}, {131, 96, 127}),
        G("time_hour_0_alone", compose_time_is, 1, 131, {0}, {131, 84, 126}),
        G("date_21_may", compose_date_is, 1, 132, {5, 21}, {132, 118, 104, 148}),
        G("date_31_december", compose_date_is, 1, 132, {12, 31}, {132, 125, 105, 148}),
        G("date_month_13", compose_date_is, 1, 132, {13, 1}, {132, 114, 148}),
        G("date_month_0", compose_date_is, 1, 132, {0, 1}, {132, 113, 148}),
        G("date_day_32", compose_date_is, 1, 132, {2, 32}, {132, 115}),
        G("position_0", compose_your_call_is_number, 1, 177, {0}, {196, 197}),
        G("position_25", compose_your_call_is_number, 1, 177, {25}, {196, 104, 89, 197}),
        G("position_105", compose_your_call_is_number, 1, 177, {105}, {196, 85, 112, 89, 197})),
    GoldenName);

// -- Through the order: each family's set speaks its own sentences.

struct FamilyCase {
    const char *name;
    // Passed to SetNation, which makes the set under test belong to the family.
    const char *code;
    u16 phrase;
    // Only the arguments, as Speak gets the set number separately.
    std::vector<u8> args;
    std::vector<u16> list;      // empty: refused with 166 and 164
};
void PrintTo(const FamilyCase &c, std::ostream *os) { *os << c.name; }

// The same families as above, but each row runs through a whole order with prompt files on disk,
// so routing, composing and loading are checked together.
class FamilyOrders : public PromptEnv, public ::testing::WithParamInterface<FamilyCase> {};

// The set holds exactly the expected sentence's prompts (or every prompt
// for a refusal): one 164 shows that the family built just that list.
TEST_P(FamilyOrders, SetOfTheFamilySpeaksItsSentence)
{
    const FamilyCase &c = GetParam();
    // Set 2 and not 1, so an order that ignored its set number would find neither the nation nor
    // the prompts.
    SetNation(2, c.code);
    // With 320 prompts present a refusal cannot be put down to a missing file; it has to come from
    // the arguments.
    if (c.list.empty()) {
        for (int n = 1; n <= 320; n++)
            AddPrompt(2, n);
    }
    // A sentence may repeat a number, such as 19 once per group of counts, so the same prompt can
    // be added more than once.
    for (u16 p : c.list)
        AddPrompt(2, p);
    // A marker of nine characters and the closing null in the voice buffer. If it is still there
    // after a refusal, no prompt was loaded.
    memcpy(chan_rec(kCh).voice_buf, "untouched", 10);
    Speak(c.phrase, c.args, 2);
    if (c.list.empty()) {
        // The order of the two events counts: 166 comes first, then the 164 that also ends a
        // spoken sentence.
        EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, c.phrase), Ev(164, c.phrase)}));
        EXPECT_EQ(ReadAhead(), "untouched");
    } else {
        EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, c.phrase)}));
        // The first prompt of the list must be the one read ahead, which also catches a sentence
        // that starts at the wrong place.
        EXPECT_EQ(ReadAhead(), Content(c.list.front()));
    }
}

// The rows pair families on the same phrase to show their rules apart. Phrase 236 is refused by
// Israel and China when its arguments are too short, while Greece speaks it alone whatever they
// are. An invalid speed number is not a refusal: 0xD1 replaces the whole sentence by prompt 3.
// Extension 0x1F for Israel and a missing extension for Greece are refused.
INSTANTIATE_TEST_SUITE_P(
    Sets, FamilyOrders,
    ::testing::Values(
        FamilyCase{"us_counts", "ZQ", 19, {0, 1, 0, 2, 0, 3}, {19, 87, 277, 130, 19, 85, 136, 129, 19, 86, 137, 130}},
        FamilyCase{"us_queue_position_by_default_rules", "ZQ", 177, {5}, {196, 89, 197}},
        FamilyCase{"us_message_for", "ZQ", 318, {1, 1, 0x05}, {296, 89, 297}},
        FamilyCase{"us_message_for_overrun", "ZQ", 318, {1, 9, 0x05}, {}},
        FamilyCase{"us_212_alone", "ZQ", 212, {}, {212}},
        FamilyCase{"us_241_with_arguments_alone", "ZQ", 241, {0x12}, {241}},
        FamilyCase{"il_queue_position", "IS", 177, {5}, {196, 89}},
        FamilyCase{"il_counts", "IS", 19, {0x03, 0xEA, 0, 2}, {19, 85, 113, 86, 227, 19, 229, 228}},
        FamilyCase{"il_forward_by_default_rules", "IS", 29, {0x12}, {29, 85, 86}},
        FamilyCase{"il_236_refused", "IS", 236, {0x12, 0x34}, {}},
        FamilyCase{"il_241_refused", "IS", 241, {0x12, 0x34}, {}},
        FamilyCase{"il_242_alone", "IS", 242, {0x12}, {242}},
        FamilyCase{"il_extension_refused", "IS", 133, {0x1F}, {}},
        FamilyCase{"il_speed_invalid_is_3", "IS", 30, {0xD1}, {3}},
        FamilyCase{"cn_ip", "CN", 62, {10, 0, 0, 1}, {62, 231, 84, 138, 84, 138, 84, 138, 231}},
        FamilyCase{"cn_queue_position", "CN", 177, {7}, {196, 91, 197}},
        FamilyCase{"cn_236_refused", "CN", 236, {0x12, 0x34}, {}},
        FamilyCase{"cn_241_refused", "CN", 241, {0x12, 0x34}, {}},
        FamilyCase{"cn_sorry_14", "CN", 14, {}, {36, 14}},
        FamilyCase{"cn_230_alone", "CN", 230, {8, 30}, {230}},
        FamilyCase{"gr_counts_six_bytes", "GR", 19, {0, 3, 0, 1, 0, 9}, {19, 87, 136, 130, 19, 85, 137, 129}},
        FamilyCase{"gr_queue_position", "GR", 177, {105}, {196, 85, 112, 89, 197}},
        FamilyCase{"gr_236_alone", "GR", 236, {5, 15, 14, 35}, {236}},
        FamilyCase{"gr_264_alone", "GR", 264, {3}, {264}},
        FamilyCase{"gr_extension_refused", "GR", 133, {}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The test phrases speak their samples from set 1 under their own phrase
// codes and leave the order as it came.
struct SampleCase {
    u16 phrase;
    // The code of the sample's own sentence, which the 164 event carries in place of the ordered
    // one: 244 reports 19.
    u16 spoken;
    std::vector<u16> list;
};

TEST_F(PromptEnv, TestPhrasesSpeakTheirSamplesAndLeaveTheOrder)
{
    SetNation(3, "ZQ");   // the order's set is US English, set 1 a default nation
    // Each list is what a composer tested above builds from fixed arguments. 244 speaks counts of
    // 5 and 4, so it gives 19, 89, 136, 130 and then 19, 88, 137, 130; 248 is the sentence for
    // 23:59 on January 31.
    const SampleCase cases[] = {
        {244, 19, {19, 89, 136, 130, 19, 88, 137, 130}},
        {245, 264, {264, 93}},
        {246, 269, {269, 88, 93}},
        {247, 292, {292, 85, 86, 87, 88, 89, 90, 91, 92}},
        {248, 297, {297, 95, 107, 93, 127, 114, 105, 148}},
        {249, 309, {309, 84, 84, 314, 84, 93, 314, 85, 86, 314, 85, 92, 314}},
    };
    for (const SampleCase &c : cases) {
        // Set 1 is emptied for each sample. Prompts left from the one before could otherwise
        // supply a number that the expected list lacks, and the wrong sentence would pass.
        std::filesystem::remove_all(SetDir(1));
        mkdir(SetDir(1).c_str(), 0755);
        for (u16 p : c.list)
            AddPrompt(1, p);
        // The order names set 3 and carries three bytes that fit no sample. Neither may have an
        // effect, since the samples come from set 1 with arguments of their own.
        std::vector<u8> o = Order(c.phrase, {0xAA, 0xBB, 0xCC}, 3);
        // Copied before the call, because process_ppt_msg gets a pointer to bytes it could change.
        const std::vector<u8> sent = o;
        process_ppt_msg(kCh, o.data());
        // A single 164 means every prompt of the sample was found in set 1, as set 3 was given
        // none.
        EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, c.spoken)})) << c.phrase;
        EXPECT_EQ(ReadAhead(), Content(c.list.front())) << c.phrase;
        // Fails if a sample is built inside the caller's buffer and not in a separate one.
        EXPECT_EQ(o, sent) << c.phrase;
    }
}

TEST_F(PromptEnv, FamilyDispatchersRefuseAChannelWithoutDsp)
{
    // One code per family, because each family has its own dispatcher and has to make this check
    // itself.
    for (const char *code : {"ZQ", "IS", "CN", "GR"}) {
        SetNation(1, code);
        // Phrase 5 has its prompt in the set, so the missing connection is the only reason left
        // for silence.
        AddPrompt(1, 5);
        // A connection id of -1 marks the channel as having no DSP.
        chan_set_conn_id(kCh, -1);
        Speak(5, {}, 1);
        // Unlike a refused sentence, this gives no event at all, neither 166 nor 164; the console
        // line is the only trace.
        EXPECT_EQ(Events(), std::vector<Event>{}) << code;
        EXPECT_EQ(Console(), "F> dsp[2] is not ready to play prompt message\r\n") << code;
        // Connects the channel again, so the next family starts from the same state.
        chan_set_conn_id(kCh, kCh);
    }
}

} // namespace
