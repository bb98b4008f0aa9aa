// The older program's German family: its sentences against lists worked
// out by hand from the family's word rules, and its dispatcher through the
// order (routing, the set of phrase 241, missing prompts, no DSP).
#include "../../prompts/prompt_env.h"
#include "channel/chanrec.h"

#include "legacy/prompts/german.h"

using namespace prompt_test;

namespace {

constexpr u8 GM = 28;

// An empty fixture that gives the family's rows their own suite name. Each row of the table
// becomes one test: a composer, the phrase, the argument bytes of the order, and the prompt
// numbers expected in playing order.
class German : public GoldenTable {};
TEST_P(German, Sentence) { CheckGolden(GetParam()); }

// The count speaker through the sentence of phrase 19.
void Count(PptSentence &s) { orz_count_message_CT_GERMANY(s, s.arg16(0)); }

// Number words follow one scheme: 84 + n for 0 to 20, 102 + the tens digit from twenty (104) to
// sixty (108), 112 for hundred and 113 for thousand. So 65535 is 108 89 113, 89 112, 105 89.
// Minutes below ten get a spoken zero, as 84 89 for 05, and minute 0 is left out. An hour without
// minutes is said on the 12-hour clock, closed by 126 before noon and 127 after: 14 gives 86 127.
// Refused rows expect no sentence at all, unlike rows that expect prompt 3.
INSTANTIATE_TEST_SUITE_P(
    Table, German,
    ::testing::Values(
        G("you_have_1_new_3_saved", compose_you_have_CT_GERMANY, GM, 19, {0, 1, 0, 3},
          {19, 85, 136, 129, 19, 87, 137, 130}),
        G("you_have_none", compose_you_have_CT_GERMANY, GM, 19, {0xFF, 0xFF, 0, 0}, {19, 135}),
        G("you_have_saved_only", compose_you_have_CT_GERMANY, GM, 19, {0, 0, 0, 2}, {19, 86, 137, 130}),
        Refused("you_have_short_order", compose_you_have_CT_GERMANY, GM, 19, {0, 1}),
        G("count_21", Count, GM, 19, {0, 21}, {19, 104, 85}),
        G("count_110", Count, GM, 19, {0, 110}, {19, 85, 112, 94}),
        G("count_1005", Count, GM, 19, {0x03, 0xED}, {19, 85, 113, 89}),
        G("count_12000", Count, GM, 19, {0x2E, 0xE0}, {19, 96, 113}),
        G("count_21000_tens_and_units", Count, GM, 19, {0x52, 0x08}, {19, 104, 85, 113}),
        G("count_65535", Count, GM, 19, {0xFF, 0xFF}, {19, 108, 89, 113, 89, 112, 105, 89}),
        G("count_0", Count, GM, 19, {0, 0}, {19}),
        // 84 + hour names the hour up to 20 (84 zero .. 104 twenty); from 21
        // on, where 105 is thirty, the hour is said in tens and units.
        G("time_20_15", compose_time_is_CT_GERMANY, GM, 131, {20, 15}, {131, 104, 99}),
        G("time_21_05_tens_and_units", compose_time_is_CT_GERMANY, GM, 131, {21, 5}, {131, 104, 85, 84, 89}),
        G("time_21_00_tens_and_units", compose_time_is_CT_GERMANY, GM, 131, {21, 0}, {131, 104, 85}),
        G("time_22_30_tens_and_units", compose_time_is_CT_GERMANY, GM, 131, {22, 30}, {131, 104, 86, 105}),
        G("time_23_59_tens_and_units", compose_time_is_CT_GERMANY, GM, 131, {23, 59}, {131, 104, 87, 107, 93}),
        G("time_24_10_tens_and_units", compose_time_is_CT_GERMANY, GM, 131, {24, 10}, {131, 104, 88, 94}),
        G("time_0_00", compose_time_is_CT_GERMANY, GM, 131, {0, 0}, {131, 84}),
        G("time_hour_above_24", compose_time_is_CT_GERMANY, GM, 131, {25, 61}, {131, 84}),
        G("time_13_45", compose_time_is_CT_GERMANY, GM, 131, {13, 45}, {131, 97, 106, 89}),
        G("time_hour_14_only", compose_time_is_CT_GERMANY, GM, 131, {14}, {131, 86, 127}),
        G("time_hour_12_only", compose_time_is_CT_GERMANY, GM, 131, {12}, {131, 96, 127}),
        G("time_hour_9_only", compose_time_is_CT_GERMANY, GM, 131, {9}, {131, 93, 126}),
        G("time_no_argument", compose_time_is_CT_GERMANY, GM, 131, {}, {131, 96, 126}),
        G("wakeup_0_30", compose_wakeup_time_CT_GERMANY, GM, 27, {0, 30}, {27, 84, 105, 126}),
        G("wakeup_12_00", compose_wakeup_time_CT_GERMANY, GM, 27, {12, 0}, {27, 96, 127}),
        G("wakeup_23_07", compose_wakeup_time_CT_GERMANY, GM, 27, {23, 7}, {27, 95, 84, 91, 127}),
        G("wakeup_no_argument", compose_wakeup_time_CT_GERMANY, GM, 27, {}, {27, 96, 126}),
        G("wakeup_hour_only", compose_wakeup_time_CT_GERMANY, GM, 27, {24}, {27, 96, 127}),
        G("date_12_31", compose_date_is_CT_GERMANY, GM, 132, {12, 31}, {132, 125, 105, 148}),
        G("date_12_25", compose_date_is_CT_GERMANY, GM, 132, {12, 25}, {132, 125, 104, 152}),
        G("date_12_32", compose_date_is_CT_GERMANY, GM, 132, {12, 32}, {132, 125}),
        G("date_month_13_30", compose_date_is_CT_GERMANY, GM, 132, {13, 30}, {132, 114, 168}),
        G("date_1_20", compose_date_is_CT_GERMANY, GM, 132, {1, 20}, {132, 114, 167}),
        Refused("date_short_order", compose_date_is_CT_GERMANY, GM, 132, {12}),
        G("extension_2_star", compose_extension_is_CT_GERMANY, GM, 133, {0x2B}, {128, 86, 53}),
        G("extension_zero_hash_filler", compose_extension_is_CT_GERMANY, GM, 133, {0xA0, 0x1C}, {128, 84, 85, 56}),
        Refused("extension_invalid", compose_extension_is_CT_GERMANY, GM, 133, {0x0D}),
        Refused("extension_none", compose_extension_is_CT_GERMANY, GM, 133, {}),
        G("fwd_speed_digits", compose_fwd_speed_CT_GERMANY, GM, 30, {0x12}, {30, 85, 86}),
        G("fwd_speed_none", compose_fwd_speed_CT_GERMANY, GM, 30, {}, {30, 83}),
        G("fwd_speed_invalid", compose_fwd_speed_CT_GERMANY, GM, 30, {0xE1}, {3}),
        G("hunt_group_digits", compose_preselected_07_08_211_CT_GERMANY, GM, 211, {0x34}, {211, 87, 88}),
        G("please_dial_invalid", compose_preselected_07_08_211_CT_GERMANY, GM, 218, {0xF0}, {3}),
        G("please_dial_extension_none", compose_preselected_07_08_211_CT_GERMANY, GM, 219, {}, {3}),
        G("queued_205", compose_queued_co_CT_GERMANY, GM, 31, {0, 205}, {31, 3}),
        G("queued_105", compose_queued_co_CT_GERMANY, GM, 31, {0, 105}, {31, 85, 84, 89}),
        G("queued_100", compose_queued_co_CT_GERMANY, GM, 31, {0, 100}, {31, 85, 84, 84}),
        G("queued_40", compose_queued_co_CT_GERMANY, GM, 31, {0, 40}, {31, 88, 84}),
        G("queued_7", compose_queued_co_CT_GERMANY, GM, 31, {0, 7}, {31, 91}),
        G("queued_0", compose_queued_co_CT_GERMANY, GM, 31, {0, 0}, {31}),
        G("class_65", compose_class_of_service_CT_GERMANY, GM, 33, {65}, {33, 3}),
        G("class_64", compose_class_of_service_CT_GERMANY, GM, 33, {64}, {33, 108, 88}),
        G("class_0", compose_class_of_service_CT_GERMANY, GM, 33, {0}, {33}),
        G("ip_10_0_0_138", compose_ip_address_CT_GERMANY, GM, 62, {10, 0, 0, 138},
          {62, 85, 84, 138, 84, 138, 84, 138, 85, 87, 92}),
        Refused("ip_short_order", compose_ip_address_CT_GERMANY, GM, 62, {10, 0, 0}),
        G("mac", compose_mac_address_CT_GERMANY, GM, 63, {0x02, 0x00, 0x5E, 0x10, 0xAF, 0x09},
          {63, 84, 86, 84, 84, 89, 143, 85, 84, 139, 144, 84, 93}),
        G("your_call_125", compose_your_call_is_number_CT_GERMANY, GM, 177, {125}, {196, 85, 112, 104, 89, 197}),
        G("your_call_200", compose_your_call_is_number_CT_GERMANY, GM, 177, {200}, {196, 86, 112, 197}),
        G("fwd_to_icr_two_bytes", compose_fwd_to_icr_CT_GERMANY, GM, 210, {1, 4}, {210, 88}),
        G("fwd_to_icr_one_byte", compose_fwd_to_icr_CT_GERMANY, GM, 210, {4}, {210, 84}),
        G("enter_password", compose_enter_pwd_CT_GERMANY, GM, 255, {}, {10})),
    GoldenName);

// -- The dispatcher on a German set.

class GermanOrders : public PromptEnv {
protected:
    // Calls the family's dispatcher directly with an order built for the given prompt set. The
    // result is that of the dispatcher; the tests below judge by events, console output and the
    // audio read ahead instead.
    u32 Say(u16 phrase, std::vector<u8> args, int set, u8 ch = kCh)
    {
        // The dispatcher gets a bare pointer, so the order needs a named vector that lives until
        // the call returns.
        std::vector<u8> o = Order(phrase, std::move(args), set);
        return process_ppt_msg_CT_GERMANY(ch, o.data());
    }
};

TEST_F(GermanOrders, PhraseTable)
{
    // The byte count is one more than the argument bytes: phrase 19 with its two 16-bit counts has
    // 5, the address of phrase 62 has 5, and phrase 255 without arguments has 1.
    struct {
        u16 phrase;
        u16 nbytes;
        bool base;   // orz_ppt_play_start
    } rows[] = {
        {18, 2, true}, {19, 5, false}, {27, 3, false}, {29, 2, false}, {30, 2, false}, {31, 3, false},
        {33, 2, false}, {62, 5, false}, {63, 7, false}, {131, 3, false}, {132, 3, false}, {133, 2, false},
        {177, 2, false}, {209, 2, false}, {210, 3, false}, {211, 2, false}, {212, 1, true}, {213, 3, false},
        {214, 3, false}, {215, 3, false}, {216, 3, false}, {217, 1, true}, {218, 2, false}, {219, 2, false},
        {220, 3, false}, {221, 1, true}, {222, 1, true}, {236, 1, true}, {241, 2, true}, {242, 2, true},
        {255, 1, false}, {256, 1, true},
    };
    // Tested in both directions: a phrase marked true must reach the common player, and one marked
    // false must not. Which composer a false row gets is not seen here; the comparisons after the
    // loop cover that for some phrases.
    for (const auto &r : rows)
        EXPECT_EQ(ppt_route_CT_GERMANY(r.phrase, r.nbytes) == orz_ppt_play_start, r.base) << r.phrase;
    // The byte count matters for phrase 241: with 0 it goes to a handler of its own, while the row
    // above with 2 goes to the common player.
    EXPECT_EQ(ppt_route_CT_GERMANY(241, 0), orz_ppt_PLAY_ALL);
    // Here the byte count must not matter: 2 and 3 bytes lead to the same composer.
    EXPECT_EQ(ppt_route_CT_GERMANY(29, 2), ppt_route_CT_GERMANY(29, 3)) << "one composer per phrase";
    // Equal byte counts with different phrases must still part, so the phrase decides and not the
    // length.
    EXPECT_NE(ppt_route_CT_GERMANY(29, 2), ppt_route_CT_GERMANY(133, 2));
    // Phrases that share a composer are compared with each other, which needs no composer's name;
    // a phrase moved to another one by mistake breaks its pair.
    EXPECT_EQ(ppt_route_CT_GERMANY(213, 3), ppt_route_CT_GERMANY(220, 3));
    EXPECT_EQ(ppt_route_CT_GERMANY(214, 3), ppt_route_CT_GERMANY(216, 3));
    EXPECT_EQ(ppt_route_CT_GERMANY(211, 2), ppt_route_CT_GERMANY(219, 2));
}

TEST_F(GermanOrders, SentencesPlayOrReportTheirPhrase)
{
    SetNation(2, "GM");
    // Each word of the sentence for 1 new and 3 saved messages. Prompt 19 occurs twice in that
    // sentence but needs adding once.
    AddPrompts(2, {19, 85, 136, 129, 87, 137, 130});
    Say(19, {0, 1, 0, 3}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 19)}));
    // The audio read ahead is that of the sentence's first prompt, which shows that playing really
    // began and at the right place.
    EXPECT_EQ(ReadAhead(), Content(19));
    // 21:05 needs the tens-and-units words, which this set lacks.
    AddPrompts(2, {131, 84, 89});
    // The sentence is 131 104 85 84 89. Prompt 85 is left from the order above, so 104 is the one
    // word not there.
    Say(131, {21, 5}, 2);
    // A sentence that cannot be played gives event 166 ahead of 164, both with the phrase number;
    // one that plays gives 164 alone. The controlling side therefore gets its 164 in either case.
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 131), Ev(164, 131)}));
    // Adding this one prompt and repeating the same order turns the result round, so the missing
    // word was the sole cause.
    AddPrompt(2, 104);
    Say(131, {21, 5}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 131)}));
    EXPECT_EQ(ReadAhead(), Content(131));
    // An invalid extension is refused with every prompt there.
    AddPrompts(2, {128, 3});
    // The low digit 0xD stands for no key, so the composer gives no sentence and the order ends
    // with the same two events as a missing prompt.
    Say(133, {0x0D}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 133), Ev(164, 133)}));
    // Phrase 236 is its own prompt alone.
    AddPrompt(2, 236);
    // No argument bytes and no composer: the common player takes the phrase number as the prompt
    // number.
    Say(236, {}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 236)}));
    EXPECT_EQ(ReadAhead(), Content(236));
}

TEST_F(GermanOrders, Phrase241AlwaysFromSetOne)
{
    SetNation(1, "GM");
    SetNation(2, "GM");
    // Only set 1 gets prompt 241. Were the order's set 2 used, the prompt would be missing and
    // event 166 would come first.
    AddPrompt(1, 241);
    // Gives set 2 a prompt of its own, so that it is not simply an empty set that is passed over.
    AddPrompt(2, 5);
    // With argument bytes: prompt 241 of set 1, whatever the order's set byte.
    Say(241, {7}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(241));
}

TEST_F(GermanOrders, NoDspConnectionOnlyPrints)
{
    SetNation(2, "GM");
    // Phrase 255 needs prompt 10 alone, so with it present only the lost connection can keep the
    // sentence from playing.
    AddPrompts(2, {10});
    // A connection number of -1 means that the channel has none; it must be set before the order,
    // since the dispatcher looks at it when the order runs.
    chan_set_conn_id(kCh, -1);
    Say(255, {}, 2);
    // Compared as a whole, so a further line on the console fails the test as well.
    EXPECT_EQ(Console(), "F> dsp[2] is not ready to play prompt message\r\n");
    // Unlike a missing prompt, which still reports 166 and 164, this case sends nothing: whoever
    // gave the order gets no event for it.
    EXPECT_TRUE(Events().empty());
}

} // namespace
