// The console's line editor: splitting, echo bytes, line ends, idle limit
// and the recall of earlier lines.
#include "console/mnt.h"
#include "console/par.h"
#include "console_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace console_test;

namespace {

// Reads no slot past count. After a failed read word[0] can be a null pointer, and building a
// std::string from null is undefined, so callers may pass such a block as long as its count is 0.
std::vector<std::string> words(const par_args &b)
{
    std::vector<std::string> w;
    for (i32 i = 0; i < b.count; i++)
        w.emplace_back(b.word[i]);
    return w;
}

struct SplitCase {
    const char *name;
    std::string line;
    std::vector<std::string> words;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

// par_parse works on b.line in place and must leave two results: the separate words, and raw with
// rawlen holding the line as it was before splitting. For "blanks" that means count 0 but rawlen
// 7, one for each of the seven white-space characters.
TEST_P(Split, WordsAndRawLine)
{
    // Being static, the block carries the words of one case into the next when the cases run in
    // one process, so par_parse has to reset what an earlier, longer line left behind.
    static par_args b;
    std::snprintf(b.line, sizeof b.line, "%s", GetParam().line.c_str());
    EXPECT_EQ(par_parse(&b), static_cast<i32>(GetParam().words.size()));
    EXPECT_EQ(words(b), GetParam().words);
    EXPECT_EQ(std::string(b.raw), GetParam().line);
    EXPECT_EQ(b.rawlen, static_cast<i32>(GetParam().line.size()));
    // Slots past count must be empty strings and not null, since EXPECT_STREQ treats null and ""
    // as different. A handler can then look at a word that was not typed without testing count
    // first.
    for (i32 i = b.count; i < PAR_MAX_WORDS; i++)
        EXPECT_STREQ(b.word[i], "") << i;
}

// Each word ends in a blank, the last one too, so many(2) is "w0 w1 ". For n = 25 the line has 10
// * 3 + 15 * 4 = 90 characters.
std::string many(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += "w" + std::to_string(i) + " ";
    return s;
}

std::vector<std::string> first(int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; i++)
        v.push_back("w" + std::to_string(i));
    return v;
}

// In "twenty_five" the words w20 to w24 are dropped without an error, while raw still keeps all 90
// characters. The other cases show that any run of white space separates words and that blanks at
// either end make no empty word.
INSTANTIATE_TEST_SUITE_P(
    Console, Split,
    ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"blanks", " \t \r\n\v\f", {}},
                      SplitCase{"around", "   ver \t  -a   ", {"ver", "-a"}},
                      SplitCase{"tabs", "log\tview\tdump", {"log", "view", "dump"}},
                      SplitCase{"twenty_five", many(25), first(20)}),
    [](const auto &i) { return std::string(i.param.name); });

// One line read from the scripted keyboard with echo on print driver 0.
class Editor : public ConsoleTest {
protected:
    par_args block;
    // Zeroed so that TearDown can free both pointers even in tests that never call par_init; free
    // does nothing on null.
    par_history hist{};

    // The ring's prompt and entries are released here by the fixture. The wizard pointer is left
    // alone because the one test that sets it points it at a static object.
    void TearDown() override
    {
        std::free(hist.prompt);
        std::free(hist.entries);
        ConsoleTest::TearDown();
    }
    // Times are in units of ten milliseconds: the default of 360000 is one hour. Passing null for
    // h reads without recall and without a dialogue's rules.
    i32 read(u32 mask, u32 lower, par_history *h, i32 timeout = 360000)
    {
        return PAR_GetArguments(0, 0, mask, lower, &block, timeout, h);
    }
    std::string line() const { return block.count > 0 ? std::string(block.raw) : std::string(); }
};

struct EchoCase;
void PrintTo(const EchoCase &c, std::ostream *os);

// With mask set each character echoes as an asterisk, but a blank still echoes as a blank. With
// lower set the words come back in lower case while the echo stays as typed. The history flag
// decides whether the editor gets a ring, which also changes how it treats '['.
struct EchoCase {
    const char *name;
    u32 mask, lower;
    bool history;
    std::string keys;
    std::string echo;
    std::vector<std::string> words;
};

// gtest finds PrintTo by the type of its argument and uses it when it names a parameter, so
// control bytes in keys and echo do not end up in the report.
void PrintTo(const EchoCase &c, std::ostream *os) { *os << c.name; }
void PrintTo(const SplitCase &c, std::ostream *os) { *os << c.name; }

class Echo : public Editor, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(Echo, BytesOnThePrintDriverAndWords)
{
    const EchoCase &c = GetParam();
    if (c.history) {
        ASSERT_EQ(par_init(&hist, "\n\rmain> ", 10), 0);
    }
    Keyboard::type(c.keys);
    // The read result is asserted first because the block's words mean nothing for a line that did
    // not end normally.
    ASSERT_EQ(read(c.mask, c.lower, c.history ? &hist : nullptr), 0);
    EXPECT_EQ(out(), c.echo);
    EXPECT_EQ(words(block), c.words);
}

// An erased character echoes as backspace, blank, backspace: "hex" with two erasures leaves "h",
// and "elp" makes it "help". Erasing on an empty line echoes nothing. Both CR and LF end a line
// and echo as "\n\r". With a ring '[' is dropped, without one it is plain text, as is the escape
// byte. The literal in the three-DEL case is split before "elp" because a hex escape would
// otherwise take the 'e' as a further digit.
INSTANTIATE_TEST_SUITE_P(
    Console, Echo,
    ::testing::Values(
        EchoCase{"enter_alone", 0, 0, true, "\r", "\n\r", {}},
        EchoCase{"masked", 1, 1, false, "ab c\r", "** *\n\r", {"ab", "c"}},
        EchoCase{"lower_case_echoed_as_typed", 0, 1, false, "VeR\r", "VeR\n\r", {"ver"}},
        EchoCase{"cased_kept", 0, 0, true, "VeR -A\r", "VeR -A\n\r", {"VeR", "-A"}},
        EchoCase{"backspace_on_empty", 0, 0, true, "\b\bx\r", "x\n\r", {"x"}},
        EchoCase{"backspace", 0, 0, true, "hex\b\belp\r", "hex\b \b\b \belp\n\r", {"help"}},
        EchoCase{"tab_ignored", 0, 0, true, "t\ts\r", "ts\n\r", {"ts"}},
        EchoCase{"bracket_with_history", 0, 0, true, "a[b\r", "ab\n\r", {"ab"}},
        EchoCase{"bracket_without_history", 0, 0, false, "a[b\r", "a[b\n\r", {"a[b"}},
        EchoCase{"escape_without_history", 0, 0, false, "\x1b[A\r", "\x1b[A\n\r", {"\x1b[A"}},
        EchoCase{"cursor_right_left_do_nothing", 0, 0, true, "ab\x1b[C\x1b[Dc\r", "abc\n\r", {"abc"}},
        EchoCase{"line_feed_ends", 0, 0, true, "ts\n", "ts\n\r", {"ts"}},
        EchoCase{"del_erases_like_backspace", 0, 0, true, "hex\x7f\x7f\x7f" "elp\r", "hex\b \b\b \b\b \belp\n\r", {"elp"}},
        EchoCase{"del_on_empty", 0, 0, false, "\x7fx\r", "x\n\r", {"x"}},
        EchoCase{"del_and_backspace_mixed", 1, 0, false, "ab\x7f\bc\r", "**\b \b\b \b*\n\r", {"c"}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Editor, ResultsWithoutBlockClosedDriverAndEmptyLine)
{
    EXPECT_EQ(PAR_GetArguments(0, 0, 0, 0, nullptr, -1, nullptr), PAR_NO_BLOCK);

    // The connection closes with "ver" typed but no Enter, so the partial line is thrown away:
    // count is 0 and the first word is null, unlike after par_parse, which leaves empty strings.
    Keyboard::type("ver");
    Keyboard::push(CLOSED);
    EXPECT_EQ(read(0, 0, nullptr), PAR_CLOSED);
    EXPECT_EQ(block.count, 0);
    EXPECT_EQ(block.word[0], nullptr);

    ASSERT_EQ(par_init(&hist, "\n\rmain> ", 10), 0);
    Keyboard::type("\r");
    EXPECT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(block.count, 0);
    EXPECT_EQ(hist.count, 0) << "an empty line is not stored";
}

TEST_F(Editor, ALineOf1600CharactersEndsAtOnce)
{
    ASSERT_EQ(par_init(&hist, "\n\rmain> ", 10), 0);
    for (par_history *h : {static_cast<par_history *>(nullptr), &hist}) {
        // Three characters of "ab " and PAR_MAX_LINE - 3 of 'x' fill the line exactly. The last of
        // them ends the read with result 0, as Enter would, so "zz\r" is still waiting for the
        // next call.
        std::string text = "ab " + std::string(PAR_MAX_LINE - 3, 'x');
        Keyboard::type(text + "zz\r");
        ASSERT_EQ(read(0, 0, h), 0);
        EXPECT_EQ(words(block), (std::vector<std::string>{"ab", std::string(PAR_MAX_LINE - 3, 'x')}));
        EXPECT_EQ(out(), text) << "no line break after the last character";
        // What was typed after the end starts the next line.
        ASSERT_EQ(read(0, 0, h), 0);
        EXPECT_EQ(words(block), std::vector<std::string>{"zz"});
        // Drops the echo of "zz"; otherwise it would stand in front of the text the second pass
        // compares.
        out();
    }
}

struct IdleCase {
    const char *name;
    // Clock value at which the read begins. It is chosen so that the 32-bit counter passes zero
    // during a wait: from 0xFFFFFFFF - 200000 it does so after 200001 ticks, inside the hour; from
    // 0xFFFFFFFF - 40 after 41 ticks, inside the short pause of 50 as well.
    u32 start;
};

void PrintTo(const IdleCase &c, std::ostream *os) { *os << c.name; }

class Idle : public Editor, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(Idle, OnlyIdleTimeCountsAlsoAcrossTheWrap)
{
    // An hour without a key ends the read, and the editor slept until then
    // instead of waking every millisecond.
    Keyboard::now = GetParam().start;
    EXPECT_EQ(read(1, 1, nullptr, 360000), PAR_IDLE);
    EXPECT_EQ(block.count, 0);
    // The limit has to be exceeded, not just reached, hence one tick more than 360000. The
    // unsigned difference stays right when the clock has wrapped in between.
    EXPECT_EQ(Keyboard::now - GetParam().start, 360001u);

    // A key every 59 minutes keeps it going.
    Keyboard::now = GetParam().start;
    // Three pauses of 354000 add up to 1062000 ticks, almost three times the limit, yet the read
    // goes on because each key starts the idle time anew.
    for (int i = 0; i < 3; i++) {
        Keyboard::push(PAUSE + 354000);
        Keyboard::type("a");
    }
    Keyboard::type("\r");
    EXPECT_EQ(read(0, 0, nullptr, 360000), 0);
    EXPECT_EQ(words(block), std::vector<std::string>{"aaa"});

    // A short limit, as the bench sets it.
    Keyboard::now = GetParam().start;
    Keyboard::type("x");
    Keyboard::push(PAUSE + 50);
    Keyboard::type("y");
    EXPECT_EQ(read(0, 0, nullptr, 100), PAR_IDLE);
    // The 'y' arrives after 50 ticks and restarts the count; from there 101 more pass before the
    // limit of 100 is exceeded, 151 in all.
    EXPECT_EQ(Keyboard::now - GetParam().start, 50u + 101u);
}

INSTANTIATE_TEST_SUITE_P(Console, Idle,
                         ::testing::Values(IdleCase{"plain", 1000}, IdleCase{"wrap", 0xFFFFFFFFu - 200000u},
                                           IdleCase{"wrap_at_end", 0xFFFFFFFFu - 40u}),
                         [](const auto &i) { return std::string(i.param.name); });

// A terminal may send Enter as CR LF or as CR NUL. The second byte must not show up as an empty
// line in the following read, so the editor has to remember the CR from one call to the next.
TEST_F(Editor, TelnetEnterIsOneLineEnd)
{
    Keyboard::type("ver\r\nhelp\r");
    // Pushed by itself because a NUL inside a string literal would end the C string there.
    Keyboard::push(0);
    Keyboard::type("\r");
    ASSERT_EQ(read(0, 0, nullptr), 0);
    EXPECT_EQ(words(block), std::vector<std::string>{"ver"});
    ASSERT_EQ(read(0, 0, nullptr), 0);
    EXPECT_EQ(words(block), std::vector<std::string>{"help"});
    ASSERT_EQ(read(0, 0, nullptr), 0);
    EXPECT_EQ(block.count, 0) << "a second Enter is a line of its own";
}

// ---- recall ----------------------------------------------------------------

class Recall : public Editor {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no recall test runs on a ring
    // that was not set up.
    void SetUp() override
    {
        Editor::SetUp();
        ASSERT_EQ(par_init(&hist, "\n\rmain> ", 10), 0);
    }
    // Stores a line through the normal read path and throws its echo away, so a test's later out()
    // begins with its own keys.
    void enter(const std::string &l)
    {
        Keyboard::type(l + "\r");
        ASSERT_EQ(read(0, 0, &hist), 0);
        out();
    }
    static std::string bs(int n) { return std::string(static_cast<size_t>(n), '\b'); }
    static std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
};

// Each recall goes back over the shown text, writes the new one and blanks what sticks out. From
// "log view" to "help" that is 8 backspaces, 4 letters, 4 blanks and 4 backspaces. The fourth Up
// passes the oldest of the three lines and leaves an empty one, which Enter does not store.
TEST_F(Recall, UpShowsNewestThenOlderThenAnEmptyLine)
{
    enter("ver");
    enter("help");
    enter("log view");
    Keyboard::type(UP + UP + UP + UP + "\r");
    ASSERT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(out(), "log view" + bs(8) + "help" + sp(4) + bs(4) + bs(4) + "ver" + sp(1) + bs(1) + bs(3) + sp(3) +
                         bs(3) + "\n\r");
    EXPECT_EQ(block.count, 0);

    // Up, up, down: newest, older, newest; the shown line is what Enter takes.
    Keyboard::type(UP + UP + DOWN + "\r");
    ASSERT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(out(), "log view" + bs(8) + "help" + sp(4) + bs(4) + bs(4) + "log view" + "\n\r");
    EXPECT_EQ(words(block), (std::vector<std::string>{"log", "view"}));
    EXPECT_EQ(hist.count, 3) << "the recalled line equals the newest one";

    // Down from a fresh line: newest, then the oldest.
    Keyboard::type(DOWN + DOWN + "\r");
    ASSERT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(words(block), std::vector<std::string>{"ver"});
}

// With a single entry there is nothing else to show, so the second and third Up print nothing and
// do not lead to an empty line as they would with several entries.
TEST_F(Recall, RepeatedLinesAreStoredOnceAndOneLineKeepsShowing)
{
    enter("ver");
    enter("ver");
    EXPECT_EQ(hist.count, 1);
    Keyboard::type(UP + UP + UP + "\r");
    ASSERT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(out(), "ver\n\r");
    EXPECT_EQ(words(block), std::vector<std::string>{"ver"});
}

TEST_F(Recall, ARecalledLineIsEditedBeforeEnter)
{
    enter("log view");
    // Four backspaces take "view" off the recalled text and leave "log " for "clear". The result
    // is added as a second entry; the recalled one stays as it was.
    Keyboard::type(UP + "\b\b\b\bclear\r");
    ASSERT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(words(block), (std::vector<std::string>{"log", "clear"}));
    EXPECT_EQ(hist.count, 2);
}

// After c0 to c12 the ring of ten holds c3 to c12. Entering the recalled c3 makes the order c4 to
// c12, c3, and cutting the ring to three leaves c11, c12, c3, which is why Up then shows c3, c12,
// c11.
TEST_F(Recall, TheRingKeepsTheTenNewestAndSurvivesANewInit)
{
    for (int i = 0; i < 13; i++)
        enter("c" + std::to_string(i));
    EXPECT_EQ(hist.count, 10);
    // Ten ups walk c12 .. c3; the eleventh comes back to an empty line.
    std::string keys;
    for (int i = 0; i < 10; i++)
        keys += UP;
    Keyboard::type(keys + "\r");
    ASSERT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(words(block), std::vector<std::string>{"c3"});
    out();

    // The recalled c3 went in again as the newest line. A smaller ring
    // keeps the newest lines in their order, the newest current.
    ASSERT_EQ(par_init(&hist, "\n\rmain> ", 3), 0);
    EXPECT_EQ(hist.count, 3);
    Keyboard::type(UP + UP + UP + "\r");
    ASSERT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(out(), "c3" + bs(2) + "c12" + bs(3) + "c11\n\r");
    // A capacity of 0 is refused and the existing ring stays in use.
    EXPECT_EQ(par_init(&hist, "x", 0), -1);
    EXPECT_EQ(hist.capacity, 3);
}

TEST_F(Recall, ALongLineIsRedrawnOnAFreshPromptLine)
{
    // With the six columns of "main> " the line takes 81, one more than an 80-column screen has.
    // Backspaces do not reliably climb to the row above, so leaving such a line needs a new
    // prompt. Going to it from "ver" needs just three backspaces.
    std::string longline(75, 'a');
    enter(longline);
    enter("ver");
    Keyboard::type(UP + UP + DOWN + "\r");
    ASSERT_EQ(read(0, 0, &hist), 0);
    // From "ver" to the long line: drawn over; from the long line, that may
    // have wrapped, a fresh prompt line instead of backspaces.
    EXPECT_EQ(out(), "ver" + bs(3) + longline + "\n\r" + "\n\rmain> " + "ver" + "\n\r");
    EXPECT_EQ(words(block), std::vector<std::string>{"ver"});
}

// ---- the dialogue's rules --------------------------------------------------

i32 g_state = 0;
std::string g_checked;
i32 fake_state() { return g_state; }
// Records each key offered to the dialogue. A result of 1 lets the key into the line and echoes
// it; for 2 the editor shows nothing, so of "x1" only the "1" appears.
u8 fake_check(u8 c)
{
    g_checked += static_cast<char>(c);
    return c == '1' ? 1 : 2;
}
const par_wizard kFake = {fake_state, fake_check};

TEST_F(Editor, TheDialoguesRulesApplyOnlyToItsOwnHistory)
{
    ASSERT_EQ(par_init(&hist, "\n\rmain> ", 10), 0);
    hist.wizard = &kFake;

    // At the last question Enter is ignored and keys go to the dialogue.
    g_state = 9;
    Keyboard::type("\rx1\r");
    // At state 9 neither Enter ends the read, so the scripted close is what brings it back.
    Keyboard::push(CLOSED);
    EXPECT_EQ(read(0, 0, &hist), PAR_CLOSED);
    EXPECT_EQ(g_checked, "x1");
    EXPECT_EQ(out(), "1");

    // A question before it: Enter ends the line without a line break.
    g_state = 3;
    g_checked.clear();
    Keyboard::type("1\r");
    EXPECT_EQ(read(0, 0, &hist), 0);
    EXPECT_EQ(out(), "1");

    // A reader without that history (the password prompt) is not held by a
    // dialogue left at its last question.
    g_state = 9;
    g_checked.clear();
    Keyboard::type("maint\r");
    EXPECT_EQ(read(1, 1, nullptr), 0);
    EXPECT_EQ(out(), "*****\n\r");
    EXPECT_EQ(words(block), std::vector<std::string>{"maint"});
    EXPECT_EQ(g_checked, "");
    // The state outlives this test, so it goes back to its starting value.
    g_state = 0;
}

// Uses the shell's own history and not the fixture's ring. Of the two lines only "ver" is counted,
// so the one with the password word is left out when it is entered, and two Ups can find nothing
// but "ver".
TEST_F(Editor, AMailTestLineIsNeverRecalled)
{
    mnt_InitShell();
    Keyboard::type("TLST 5 1 1 1 secret\rver\r");
    ASSERT_EQ(PAR_GetArguments(0, 0, 0, 0, &block, -1, mnt_history()), 0);
    ASSERT_EQ(PAR_GetArguments(0, 0, 0, 0, &block, -1, mnt_history()), 0);
    EXPECT_EQ(mnt_history()->count, 1);
    out();
    Keyboard::type(UP + UP + "\r");
    ASSERT_EQ(PAR_GetArguments(0, 0, 0, 0, &block, -1, mnt_history()), 0);
    EXPECT_EQ(out().find("secret"), std::string::npos);
    EXPECT_EQ(words(block), std::vector<std::string>{"ver"});
}

} // namespace
