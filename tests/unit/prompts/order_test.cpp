// The play-prompt order: reading it within its body, the routes to the
// families and the base composers, the composer contract's outcomes on the
// channel and the digit strings.
#include "order_cases.h"
#include "channel/chanrec.h"
#include "prompt_env.h"

#include "prompts/families/families.h"

using namespace prompt_test;

namespace {

// Follows a play-prompt order from its raw bytes to the events and the file heard on the channel.
// The early tables check steps on their own: reading the order, choosing a base composer and
// finding a nation's family. The channel tests then send whole orders against prompt files they
// create, and others hand finished sentences straight to the last step. Collecting events waits
// for playback to go idle, so tests do that before they look at the channel record or the bytes
// read ahead.
struct ParseCase {
    const char *name;
    std::vector<u8> order;   // code byte, length, body
    bool taken;
    u16 nbytes;
    u8 set;
    u16 phrase;
};

void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.name; }

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, LengthPhraseAndSetByte)
{
    const ParseCase &c = GetParam();
    PptOrder o{};
    ASSERT_EQ(ppt_read_order(c.order.data(), &o), c.taken);
    // A refused order has no fields worth comparing; the zeros in those rows only fill the struct.
    if (!c.taken)
        return;
    EXPECT_EQ(o.nbytes, c.nbytes);
    EXPECT_EQ(o.set, c.set);
    EXPECT_EQ(o.phrase, c.phrase);
}

// nbytes is the body length less the two phrase bytes, and the set is the last body byte: length 7
// gives 5 and set 6. With the phrase alone, that last byte is the phrase's own low byte, hence set
// 241 or 5. The high byte counts, so 1, 44 is phrase 300. Sets 0 and 7 are still read; only a body
// too short for a phrase is rejected.
INSTANTIATE_TEST_SUITE_P(
    Orders, Parse,
    ::testing::Values(
        ParseCase{"play_all_body_of_the_phrase_alone", {0xA0, 0, 2, 0, 241}, true, 0, 1, 241},
        ParseCase{"phrase_241_with_its_set_byte", {0xA0, 0, 3, 0, 241, 4}, true, 1, 4, 241},
        ParseCase{"other_phrase_alone_takes_its_low_byte", {0xA0, 0, 2, 0, 5}, true, 0, 5, 5},
        ParseCase{"phrase_300", {0xA0, 0, 3, 1, 44, 2}, true, 1, 2, 300},
        ParseCase{"counts_and_set", {0xA0, 0, 7, 0, 19, 0, 3, 0, 5, 6}, true, 5, 6, 19},
        ParseCase{"set_byte_0", {0xA0, 0, 3, 0, 5, 0}, true, 1, 0, 5},
        ParseCase{"set_byte_7", {0xA0, 0, 3, 0, 5, 7}, true, 1, 7, 5},
        ParseCase{"length_1", {0xA0, 0, 1, 0}, false, 0, 0, 0},
        ParseCase{"length_0", {0xA0, 0, 0}, false, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

class BaseRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(BaseRoute, PhraseCodeSelectsTheComposer)
{
    const RouteCase &c = GetParam();
    EXPECT_EQ(ppt_base_route(c.phrase, c.nbytes, c.nation), c.want);
}

// Phrase 241 with nbytes 0 is the play-all for nation 255 and nation 89 alike. Phrases without a
// composer of their own for the nation fall to the plain start, as 212 does for nation 255.
INSTANTIATE_TEST_SUITE_P(
    Phrases, BaseRoute,
    ::testing::Values(RouteCase{"play_all", 241, 0, 255, orz_ppt_PLAY_ALL},
                      RouteCase{"play_all_for_nation_89", 241, 0, 89, orz_ppt_PLAY_ALL},
                      RouteCase{"password", 255, 1, 255, orz_ppt_PLAY_ENTER_PWD},
                      RouteCase{"phrase_5", 5, 1, 255, orz_ppt_play_start},
                      RouteCase{"phrase_300", 300, 1, 255, orz_ppt_play_start},
                      RouteCase{"phrase_212_without_nation", 212, 1, 255, orz_ppt_play_start}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(NationDispatch, NineNationsHaveAFamilyAndNoOtherDoes)
{
    const std::pair<u8, ppt_family> families[] = {
        {1, process_ppt_msg_CT_AMERICA}, {3, process_ppt_msg_AS},       {13, process_ppt_msg_CT_CHINA},
        {26, process_ppt_msg_FR},        {28, process_ppt_msg_GM},      {30, process_ppt_msg_CT_GREECE},
        {42, process_ppt_msg_CT_ISRAEL}, {43, process_ppt_msg_IT},      {68, process_ppt_msg_PL}};
    // The counter is an int because a u8 would wrap from 255 to 0 and the loop would never end.
    for (int n = 0; n <= 255; n++) {
        ppt_family want = nullptr;
        for (const auto &f : families)
            if (f.first == n)
                want = f.second;
        // Nations outside the table must give a null pointer, which leaves their orders to the
        // base composers.
        EXPECT_EQ(ppt_nation_family(static_cast<u8>(n)), want) << "nation " << n;
    }
}

// Each test starts with empty set directories and no prompt.ver, so a set holds just the prompts
// and nation the test gives it.
class Order : public PromptEnv {};

TEST_F(Order, SinglePromptStartsWithItsFileAndEndsWithThePhrase)
{
    AddPrompts(1, {5, 300});
    Speak(5, {}, 1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 5)}));
    EXPECT_EQ(ReadAhead(), Content(5));
    Speak(300, {}, 1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 300)}));
    EXPECT_EQ(ReadAhead(), Content(300));
    // Read after Events, which has waited for the playback thread; earlier the channel could still
    // be playing.
    EXPECT_EQ(chan_rec(kCh).state, CH_IDLE);
}

TEST_F(Order, MissingPromptResetsTheChannelAndAnswers166Then164)
{
    // Nonzero values are planted so that the reset to 0 can be seen.
    chan_rec(kCh).prompt_cnt = 3;
    chan_rec(kCh).msg_num = 77;
    Speak(5, {}, 2);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 5), Ev(164, 5)}));
    EXPECT_EQ(chan_rec(kCh).prompt_cnt, 0);
    EXPECT_EQ(chan_rec(kCh).msg_num, 0);
    EXPECT_EQ(chan_rec(kCh).fd, -1);
}

TEST_F(Order, PromptsOfSetsFourToSixAreLookedForUnderTheMessageVolume)
{
    AddPrompt(5, 40);
    Speak(40, {}, 5);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 40)}));
    EXPECT_EQ(ReadAhead(), Content(40));
    // Prompt 41 exists only in set 2, so the 166 for set 6 shows that one set does not borrow from
    // another.
    AddPrompt(2, 41);
    Speak(41, {}, 6);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 41), Ev(164, 41)}));
}

TEST_F(Order, SetOutsideOneToSixIsSpokenByTheBaseTableAndItsFilesAreMissing)
{
    AddPrompts(1, {5});
    // Prompt 5 is present in set 1, so a fallback to that set would end in 164 alone.
    for (u8 set : {0, 7}) {
        Speak(5, {}, set);
        EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 5), Ev(164, 5)})) << "set " << int(set);
    }
}

TEST_F(Order, EnterPasswordFallsBackToPrompt10)
{
    AddPrompt(1, 10);
    // The events keep the ordered phrase 255 although file 10 is what plays. Once file 255 exists
    // it is preferred, and set 3, which has neither file, fails.
    Speak(255, {}, 1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 255)}));
    EXPECT_EQ(ReadAhead(), Content(10));
    AddPrompt(1, 255);
    Speak(255, {}, 1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 255)}));
    EXPECT_EQ(ReadAhead(), Content(255));
    Speak(255, {}, 3);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 255), Ev(164, 255)}));
}

TEST_F(Order, PlayAllStartsWithTheFirstFileOfSetOne)
{
    AddPrompts(1, {2, 7, 999});
    AddPrompts(2, {3});
    // Set -1 leaves the set byte out, which makes this the play-all. Prompt 2 lies below the first
    // number listed and prompt 3 belongs to set 2, so 7 comes first.
    Speak(241, {}, -1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(7));
}

TEST_F(Order, PlayAllOfASetWithoutPromptsIsRefused)
{
    AddPrompts(1, {1, 2, 1000});
    // File 2 exists, so playing this stale entry would succeed; the expected 166 proves that an
    // empty listing stops the order. Prompts 1, 2 and 1000 all fall outside 3 to 999.
    chan_rec(kCh).prompt_list[0] = 2;   // a list entry left by an earlier sentence
    Speak(241, {}, -1);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 241), Ev(164, 241)}));
}

// With its set byte phrase 241 is the calling number, which only a Korean
// set speaks.
TEST_F(Order, PhraseWithItsSetByteIsNotThePlayAll)
{
    AddPrompts(1, {7});
    // File 241 is present in set 4, so the first 166 comes from the refusal and not from a missing
    // file.
    AddPrompts(4, {241, 85, 86});
    Speak(241, {}, 4);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(166, 241), Ev(164, 241)}));
    SetNation(4, "KR");
    Speak(241, {0x12}, 4);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(85));
}

// A German set's family plays phrase 241 with arguments as its single prompt.
TEST_F(Order, FamilyNationIsHandedTheOrder)
{
    SetNation(3, "GM");
    AddPrompts(3, {241, 85});
    // The base composers refuse this phrase for a set that is not Korean, so hearing file 241
    // shows that the family handled the order.
    Speak(241, {0x12}, 3);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 241)}));
    EXPECT_EQ(ReadAhead(), Content(241));
}

TEST_F(Order, BodyWithoutAPhraseCodeIsDroppedWithAConsoleLine)
{
    // The values 0, 1 and 160 occur as bytes in the two short orders, so mistaking one of them for
    // a phrase would find a file to play.
    AddPrompts(1, {0, 1, 160});
    for (std::vector<u8> o : {std::vector<u8>{0xA0, 0, 0}, std::vector<u8>{0xA0, 0, 1, 0}}) {
        process_ppt_msg(kCh, o.data());
        EXPECT_EQ(Events(), std::vector<Event>{});
        EXPECT_NE(Console().find("F> prompt order without a phrase code"), std::string::npos);
    }
}

TEST_F(Order, ChannelWithoutDspConnectionGetsOnlyTheConsoleLine)
{
    AddPrompts(1, {5});
    chan_set_conn_id(4, -1);
    Speak(5, {}, 1, 4);
    EXPECT_EQ(Events(), std::vector<Event>{});
    EXPECT_EQ(Console(), "F> dsp[4] is not ready to play prompt message\r\n");
    // Repeats the order through a nation family, which must stop at the same check. SetNation
    // empties the console first, so the exact comparison sees only the new line.
    SetNation(1, "GM");
    Speak(5, {}, 1, 4);
    EXPECT_EQ(Events(), std::vector<Event>{});
    EXPECT_EQ(Console(), "F> dsp[4] is not ready to play prompt message\r\n");
}

// The finishing step with sentences a composer may leave.
struct FinishCase {
    const char *name;
    std::vector<u16> list;
    PptOutcome outcome;
    u16 cap;
    bool need_more;          // the composer asked for more argument bytes than came
    std::vector<Event> want;
};

void PrintTo(const FinishCase &c, std::ostream *os) { *os << c.name; }

class Finish : public PromptEnv, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(Finish, OutcomeAndEvents)
{
    const FinishCase &c = GetParam();
    // Prompt 6 is left out on purpose: one missing file refuses the whole sentence instead of
    // leaving a gap.
    AddPrompts(1, {3, 4, 5, 10});
    PptSentence s;
    const u8 args[2] = {1, 2};
    // nbytes 3 stands for two argument bytes and the set byte, so asking for two succeeds and
    // asking for three fails.
    ppt_sentence_init(s, 255, 3, args, 1, 500);
    // Lowered before the prompts are added, so with a bound of 2 the third prompt of {3, 4, 5}
    // overflows.
    s.cap = c.cap;
    for (u16 p : c.list)
        s.add(p);
    // Play rows keep the outcome left by the init and the adds, so an overflow is not painted
    // over.
    if (c.outcome != PptOutcome::Play)
        s.outcome = c.outcome;
    // The failed request alone must turn the sentence into a refusal; the test sets no outcome for
    // it.
    if (c.need_more) {
        EXPECT_TRUE(s.need(2));
        EXPECT_FALSE(s.need(3));
    }
    ppt_finish(kCh, s);
    EXPECT_EQ(Events(), c.want);
    EXPECT_EQ(chan_rec(kCh).state, CH_IDLE);
}

// Refusal and end-only both occur with file 3 present, so the outcome decides before the files do.
// A PlayListed sentence without prompts is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Sentences, Finish,
    ::testing::Values(
        FinishCase{"all_present", {3, 4, 5}, PptOutcome::Play, 255, false, {Ev(164, 500)}},
        FinishCase{"one_missing", {3, 6, 5}, PptOutcome::Play, 255, false, {Ev(166, 500), Ev(164, 500)}},
        FinishCase{"refused_with_every_file_present", {3}, PptOutcome::Refuse, 255, false,
                   {Ev(166, 500), Ev(164, 500)}},
        FinishCase{"end_only", {3}, PptOutcome::EndOnly, 255, false, {Ev(164, 500)}},
        FinishCase{"arguments_missing", {3}, PptOutcome::Play, 255, true, {Ev(166, 500), Ev(164, 500)}},
        FinishCase{"past_its_bound", {3, 4, 5}, PptOutcome::Play, 2, false, {Ev(166, 500), Ev(164, 500)}},
        FinishCase{"listed_and_empty", {}, PptOutcome::PlayListed, 255, false, {Ev(166, 500), Ev(164, 500)}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Order, SentenceOfTheWholeBoundFitsAndOneMoreIsRefused)
{
    AddPrompts(1, {4});
    PptSentence s;
    ppt_sentence_init(s, 255, 1, nullptr, 1, 600);
    for (int i = 0; i < PPT_SENTENCE_MAX; i++)
        s.add(4);
    EXPECT_FALSE(s.overflow);
    ppt_finish(kCh, s);
    EXPECT_EQ(Events(), (std::vector<Event>{Ev(164, 600)}));
    ppt_sentence_init(s, 255, 1, nullptr, 1, 600);
    // One add more than the bound. It raises the flag and leaves the count at the maximum, so
    // nothing is stored past the end.
    for (int i = 0; i <= PPT_SENTENCE_MAX; i++)
        s.add(4);
    EXPECT_TRUE(s.overflow);
    EXPECT_EQ(s.count, PPT_SENTENCE_MAX);
}

TEST_F(Order, EmptyListPassesTheExistenceCheck)
{
    chan_rec(kCh).prompt_cnt = 0;
    // An empty list counts as complete, so this check cannot catch a sentence with nothing to say;
    // the caller has to.
    EXPECT_EQ(check_all_ppt_exist(kCh, 1), 1);
    AddPrompts(4, {8, 9});
    const u16 list[] = {8, 9};
    orz_set_prompt_list(kCh, list, 2);
    EXPECT_EQ(check_all_ppt_exist(kCh, 4), 1);
    // The same list fails against set 1, where files 8 and 9 do not exist.
    EXPECT_EQ(check_all_ppt_exist(kCh, 1), 0);
}

TEST_F(Order, PlayAllListsAscendingFromThreeOrFromOneForNation89)
{
    AddPrompts(1, {1, 2, 3, 17, 254, 999, 1000});
    // Names that must not be listed: a leading zero, a longer suffix, no number, another
    // extension, and 65553, which cut to 16 bits would be 17 and list that prompt twice.
    for (const char *other : {"/007.ppt", "/12.ppt.bak", "/x.ppt", "/65553.ppt", "/18.sys"})
        WriteFile(SetDir(1) + other, "x");
    mkdir((SetDir(1) + "/20.ppt").c_str(), 0755);   // a directory opens too
    EXPECT_EQ(Compose(compose_play_all, 255, 241, {}).list, (std::vector<u16>{3, 17, 20, 254, 999}));
    EXPECT_EQ(Compose(compose_play_all, 89, 241, {}).list, (std::vector<u16>{1, 2, 3, 17, 20, 254, 999}));
    EXPECT_EQ(Compose(compose_play_all, 89, 241, {}).outcome, PptOutcome::PlayListed);
}

TEST_F(Order, PlayAllOfAFullSetTakesEveryNumber)
{
    for (int n = 1; n <= 999; n++)
        AddPrompt(1, n);
    const Composed c = Compose(compose_play_all, 255, 241, {});
    // 999 files less prompts 1 and 2. That is far more than the 257 prompts at which a digit
    // string is refused, so the play-all is not held to that limit.
    ASSERT_EQ(c.list.size(), 997u);
    EXPECT_EQ(c.list.front(), 3);
    EXPECT_EQ(c.list.back(), 999);
}

struct DigitCase {
    const char *name;
    std::vector<u8> bytes;
    u8 nation;
    bool valid;
    std::vector<u16> prompts;
};

void PrintTo(const DigitCase &c, std::ostream *os) { *os << c.name; }

class Digits : public ::testing::TestWithParam<DigitCase> {};

TEST_P(Digits, NibblesToPrompts)
{
    const DigitCase &c = GetParam();
    // Validation comes first and covers all the bytes; digits are only added from a string that
    // passed, so one bad nibble yields no prompts at all.
    ASSERT_EQ(ppt_digits_valid(c.bytes.data(), static_cast<u16>(c.bytes.size())), c.valid);
    if (!c.valid)
        return;
    PptSentence s;
    ppt_sentence_init(s, c.nation, 1, nullptr, 1, 133);
    ppt_add_digits(s, c.bytes.data(), static_cast<u16>(c.bytes.size()), c.nation);
    EXPECT_EQ(std::vector<u16>(s.list, s.list + s.count), c.prompts);
}

// Nibbles 0 to 12 are valid. 0 is a filler that says nothing, so 0x00 0x10 0x09 speaks only 1 and
// 9, while a spoken zero is 10. 11 and 12 are star and hash, 53 and 56 except for nation 47, which
// uses 238 and 239. 13 and above are rejected in either half of a byte, even after good ones.
INSTANTIATE_TEST_SUITE_P(
    Strings, Digits,
    ::testing::Values(DigitCase{"zero_five_russian", {0xA5}, 89, true, {83, 89}},
                      DigitCase{"zero_five_default", {0xA5}, 255, true, {84, 89}},
                      DigitCase{"zero_korean", {0x0A}, 47, true, {83}},
                      DigitCase{"star_hash_default", {0xBC}, 255, true, {53, 56}},
                      DigitCase{"star_hash_russian", {0xBC}, 89, true, {53, 56}},
                      DigitCase{"star_hash_korean", {0xBC}, 47, true, {238, 239}},
                      DigitCase{"fillers_say_nothing", {0x00, 0x10, 0x09}, 255, true, {85, 93}},
                      DigitCase{"all_digits", {0x12, 0x34, 0x56, 0x78, 0x9A}, 1, true,
                                {85, 86, 87, 88, 89, 90, 91, 92, 93, 84}},
                      DigitCase{"low_nibble_13", {0x0D}, 255, false, {}},
                      DigitCase{"high_nibble_14_after_good_bytes", {0x12, 0xE1}, 47, false, {}},
                      DigitCase{"nibble_15", {0x5F}, 89, false, {}},
                      DigitCase{"twelve_is_the_last_valid", {0xCC}, 255, true, {56, 56}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
