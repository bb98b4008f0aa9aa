// Digit, number and address sentences against tables written by hand from
// the rules and examples of each sentence.
#include "prompt_env.h"

#include "prompts/base.h"

using namespace prompt_test;

namespace {

// Runs sentence composers on literal argument bytes and compares the prompt numbers they produce
// with hand-written rows. A row names a composer, a nation, a phrase and its arguments; the shared
// check composes it without a channel, prompt files or events. Three tables feed the one
// parameterized test: digit strings, small numbers and addresses. A separate test covers digit
// strings at and past the length a sentence can hold.
class Numbers : public GoldenTable {};
// The prompt list is compared only for rows expected to play. For a refused or end-only row the
// outcome alone decides, so prompts left in its list go unnoticed.
TEST_P(Numbers, Sentence) { CheckGolden(GetParam()); }

// Plain function pointers that keep a row on one line. The composer is called directly with the
// row's nation, so neither routing nor a set's version file takes part.
const auto EXT = compose_extension_is;
const auto STN = compose_fwd_stn;
const auto SPD = compose_fwd_speed;
const auto QCO = compose_queued_co;
const auto COS = compose_class_of_service;
const auto IP = compose_ip_address;
const auto MAC = compose_mac_address;
const auto POS = compose_your_call_is_number;

// Each byte holds two digits, high nibble first: 0x12 0x3A is 1, 2, 3 and zero, spoken as 85 86 87
// 84, with 83 as the zero for nations 47 and 89. Empty arguments normally still count the set
// byte, so nbytes is 1 and the extension is refused; with nbytes 0 the phrase alone plays. Word
// order depends on the nation: nation 47 puts prompt 29 after the digits. Speed answers a bad
// digit with prompt 3 alone, dropping digits already read, where the other two refuse.
INSTANTIATE_TEST_SUITE_P(
    Digits, Numbers,
    ::testing::Values(
        G("extension_default", EXT, 255, 133, {0x12, 0x3A}, {128, 85, 86, 87, 84}),
        G("extension_korean_zero_and_keys", EXT, 47, 133, {0xA0, 0xBC}, {128, 83, 238, 239}),
        GN("extension_phrase_alone", EXT, 255, 133, {}, 0, {128}),
        Refused("extension_without_digits", EXT, 255, 133, {}),
        Refused("extension_invalid_byte", EXT, 255, 133, {0xD1}),
        Refused("extension_invalid_last_byte", EXT, 255, 133, {0x12, 0x3E}),
        G("forward_korean", STN, 47, 29, {0x20, 0x0C}, {86, 239, 29}),
        G("forward_default", STN, 255, 29, {0x45}, {29, 88, 89}),
        Refused("forward_without_digits", STN, 255, 29, {}),
        Refused("forward_invalid", STN, 47, 29, {0xE0}),
        G("speed_default", SPD, 255, 30, {0x15}, {30, 85, 89}),
        G("speed_empty", SPD, 255, 30, {}, {30, 83}),
        G("speed_korean_empty", SPD, 47, 30, {}, {50, 83, 30}),
        G("speed_korean", SPD, 47, 30, {0x12}, {50, 85, 86, 29}),
        G("speed_invalid_is_prompt_3", SPD, 255, 30, {0xD1}, {3}),
        G("speed_invalid_after_digits_is_prompt_3", SPD, 47, 30, {0x12, 0xD1}, {3}),
        G("speed_russian_zero", SPD, 89, 30, {0x0A}, {30, 83})),
    GoldenName);

// The line sentence takes two bytes and speaks the second: {9, 105} says 1, 0, 5. Above 200 it
// says prompt 3 instead, as class does outside 1 to 64, and nation 47 still appends its closing 51
// 173. Where numbers are built from parts, 121 becomes 85 112 104 85: one, hundred, twenty, one.
// Position checks the nation before its argument, so nation 255 gets the end-only outcome even
// without a byte, while nation 60 without one is refused.
INSTANTIATE_TEST_SUITE_P(
    Small, Numbers,
    ::testing::Values(
        G("line_105_default", QCO, 255, 31, {9, 105}, {31, 85, 84, 89}),
        G("line_123_korean", QCO, 47, 31, {0, 123}, {31, 112, 104, 87, 51, 173}),
        G("line_30_russian", QCO, 89, 31, {0, 30}, {31, 105}),
        G("line_0", QCO, 255, 31, {0, 0}, {31}),
        G("line_201", QCO, 255, 31, {0, 201}, {31, 3}),
        G("line_201_korean", QCO, 47, 31, {0, 201}, {31, 3, 51, 173}),
        G("line_10_default", QCO, 255, 31, {0, 10}, {31, 85, 84}),
        G("line_200_default", QCO, 255, 31, {0, 200}, {31, 86, 84, 84}),
        G("line_0_russian", QCO, 89, 31, {0, 0}, {31, 83}),
        G("line_115_russian", QCO, 89, 31, {0, 115}, {31, 244, 99}),
        G("line_157_russian", QCO, 89, 31, {0, 157}, {31, 244, 107, 91}),
        G("line_200_korean", QCO, 47, 31, {0, 200}, {31, 86, 112, 51, 173}),
        G("line_15_korean", QCO, 47, 31, {0, 15}, {31, 94, 89, 51, 173}),
        Refused("line_without_its_byte", QCO, 255, 31, {7}),
        G("class_64_default", COS, 255, 33, {64}, {33, 108, 88}),
        G("class_23_danish", COS, 19, 33, {23}, {33, 189, 104}),
        G("class_21_russian", COS, 89, 33, {21}, {33, 104, 148}),
        G("class_0", COS, 255, 33, {0}, {33, 3}),
        G("class_65", COS, 255, 33, {65}, {33, 3}),
        G("class_0_korean", COS, 47, 33, {0}, {33, 3, 51, 173}),
        G("class_61_italian", COS, 43, 33, {61}, {33, 185}),
        G("class_28_italian", COS, 43, 33, {28}, {33, 178}),
        G("class_45_italian", COS, 43, 33, {45}, {33, 106, 89}),
        G("class_15_korean", COS, 47, 33, {15}, {33, 94, 89, 51, 173}),
        G("class_15_default", COS, 255, 33, {15}, {33, 99}),
        G("class_10_default", COS, 255, 33, {10}, {33, 94}),
        G("class_7_default", COS, 255, 33, {7}, {33, 91}),
        G("class_40_korean", COS, 47, 33, {40}, {33, 106, 51, 173}),
        G("class_20_russian", COS, 89, 33, {20}, {33, 167}),
        G("class_30_russian_round_tens", COS, 89, 33, {30}, {33, 105, 147}),
        Refused("class_without_its_byte", COS, 255, 33, {}),
        G("position_5", POS, 85, 177, {5}, {196, 89, 197}),
        G("position_121", POS, 85, 177, {121}, {196, 85, 112, 104, 85, 197}),
        G("position_12_korean", POS, 47, 177, {12}, {160, 96, 197}),
        G("position_20_turkish", POS, 83, 177, {20}, {196, 167, 197}),
        G("position_25_russian", POS, 89, 177, {25}, {196, 104, 152, 197}),
        G("position_1_danish", POS, 19, 177, {1}, {196, 126, 197}),
        G("position_1_korean", POS, 47, 177, {1}, {196, 197}),
        G("position_1_english", POS, 85, 177, {1}, {196, 85, 197}),
        G("position_0_russian", POS, 89, 177, {0}, {196, 134, 197}),
        G("position_0_english", POS, 85, 177, {0}, {196, 197}),
        G("position_15_us", POS, 1, 177, {15}, {196, 99, 197}),
        G("position_21_italian", POS, 43, 177, {21}, {196, 177, 197}),
        G("position_38_italian", POS, 43, 177, {38}, {196, 180, 197}),
        G("position_45_italian", POS, 43, 177, {45}, {196, 106, 89, 197}),
        G("position_23_danish", POS, 19, 177, {23}, {196, 189, 104, 197}),
        G("position_5_turkish", POS, 83, 177, {5}, {196, 152, 197}),
        G("position_10_turkish", POS, 83, 177, {10}, {196, 157, 197}),
        G("position_13_turkish", POS, 83, 177, {13}, {196, 160, 197}),
        G("position_30_turkish", POS, 83, 177, {30}, {196, 168, 197}),
        G("position_34_turkish", POS, 83, 177, {34}, {196, 105, 151, 197}),
        G("position_100_korean", POS, 47, 177, {100}, {112, 197}),
        G("position_230_korean", POS, 47, 177, {230}, {86, 112, 162, 197}),
        G("position_101_korean", POS, 47, 177, {101}, {112, 95, 197}),
        G("position_130_russian_round_tens", POS, 89, 177, {130}, {196, 244, 105, 147, 197}),
        G("position_100_russian", POS, 89, 177, {100}, {196, 244, 197}),
        G("position_200_australian", POS, 3, 177, {200}, {196, 86, 112, 197}),
        G("position_60_norwegian", POS, 60, 177, {60}, {196, 108, 197}),
        EndOnly("position_without_nation", POS, 255, 177, {5}),
        EndOnly("position_german", POS, 28, 177, {5}),
        EndOnly("position_without_nation_or_byte", POS, 255, 177, {}),
        Refused("position_without_its_byte", POS, 60, 177, {})),
    GoldenName);

INSTANTIATE_TEST_SUITE_P(
    Addresses, Numbers,
    ::testing::Values(
        G("ip_default", IP, 255, 62, {192, 168, 0, 10},
          {62, 85, 93, 86, 138, 85, 90, 92, 138, 84, 138, 85, 84}),
        G("ip_russian", IP, 89, 62, {100, 21, 0, 205}, {62, 244, 138, 104, 85, 138, 83, 138, 245, 89}),
        G("ip_russian_zeros_and_200", IP, 89, 62, {0, 0, 0, 200}, {62, 83, 138, 83, 138, 83, 138, 245}),
        G("ip_default_inner_zeros", IP, 255, 62, {10, 0, 100, 7}, {62, 85, 84, 138, 84, 138, 85, 84, 84, 138, 91}),
        Refused("ip_three_octets", IP, 255, 62, {10, 0, 0}),
        G("mac_default", MAC, 255, 63, {0x00, 0x1A, 0xFF, 0x01, 0x02, 0x03},
          {63, 84, 84, 85, 139, 144, 144, 84, 85, 84, 86, 84, 87}),
        G("mac_russian", MAC, 89, 63, {0x00, 0x1A, 0xFF, 0x01, 0x02, 0x03},
          {63, 83, 83, 45, 85, 139, 45, 144, 144, 45, 83, 85, 45, 83, 86, 45, 83, 87}),
        Refused("mac_five_bytes", MAC, 255, 63, {1, 2, 3, 4, 5})),
    GoldenName);

TEST(DigitStrings, LongerThanASentenceIsRefusedNeverCut)
{
    // 127 digit bytes say 254 prompts after the first word; 128 say 256.
    EXPECT_EQ(Compose(EXT, 255, 133, std::vector<u8>(127, 0x11)).outcome, PptOutcome::Play);
    // The full list is kept: prompt 128 followed by two prompts for each of the 127 bytes.
    EXPECT_EQ(Compose(EXT, 255, 133, std::vector<u8>(127, 0x11)).list.size(), 255u);
    // Compose reports a sentence that overflowed as refused, whatever outcome the composer left,
    // so a shortened number can't pass as a played one.
    EXPECT_EQ(Compose(EXT, 255, 133, std::vector<u8>(128, 0x11)).outcome, PptOutcome::Refuse);
    // The digits are valid here, so this is not the prompt 3 answer that speed gives for a bad
    // digit; 400 digit prompts are simply too many.
    EXPECT_EQ(Compose(SPD, 47, 30, std::vector<u8>(200, 0x99)).outcome, PptOutcome::Refuse);
}

} // namespace
