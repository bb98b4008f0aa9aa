// The older build's shell: its smaller command table, help, trace switches,
// password banner and the one whole version display.
#include "tests/unit/console/console_support.h"

#include "channel/dsp/conn.h"
#include "console/cmds.h"
#include "console/mnt.h"

#include <gtest/gtest.h>

#include <string>

using namespace console_test;

namespace {

// Feeds typed keys to the monitor shell, or hands a parsed line straight to a command handler, and
// compares the console text with what is expected. Where a handler is called directly, the output
// is read once beforehand and dropped, so that only the handler's own text is compared. The second
// half runs a table of ud lines and checks the printed usage line together with the destination
// mode left behind.
const std::string PROMPT = "\n\rmain> ";
const std::string BAD = "\r\n\x07\x07\t Bad input!\n\r";

class OlderShell : public ConsoleTest {
protected:
    par_args block;
    void SetUp() override
    {
        ConsoleTest::SetUp();
        mnt_InitShell();
    }
    std::string run(const std::string &keys)
    {
        Keyboard::type(keys);
        // The closed marker after the keys ends the session: it makes MNT_Main return PAR_CLOSED,
        // after which the collected output can be read.
        Keyboard::push(CLOSED);
        EXPECT_EQ(MNT_Main(&block), PAR_CLOSED);
        return out();
    }
};

TEST_F(OlderShell, WordsOfTheNewerBuildAreBadInput)
{
    for (const char *w : {"msg 3", "tlst", "gm", "gmppt", "linkset", "linkauto", "link", "geo", "tls", "lldp"}) {
        SCOPED_TRACE(w);
        const std::string o = run(std::string(w) + "\r");
        // The whole session is expected here: the first prompt, the echoed word with its line end,
        // the refusal, and a second prompt, since the shell goes on after a bad word.
        EXPECT_EQ(o, "\r\n" + PROMPT + w + "\n\r" + BAD + PROMPT);
    }
    // Kept commands still reach their handlers.
    static par_args b;
    for (const char *line : {"ud", "ping", "nms", "ts", "pptrm 1"}) {
        std::snprintf(b.line, sizeof b.line, "%s", line);
        par_parse(&b);
        // Only the table lookup is tested; no handler is called, so a line such as ping sends
        // nothing.
        EXPECT_STRNE(mnt_FindCommand(&b)->handler, "szBadInput") << line;
    }
}

TEST_F(OlderShell, HelpHasTwentyOneLinesWithTheNarrowerField)
{
    const std::string o = run("help\r");
    size_t lines = 0;
    // Moving on by 4 lands on the last space of the five-character match, so one help line is not
    // counted twice and the next one is not passed over.
    for (size_t at = 0; (at = o.find("\r\n   ", at)) != std::string::npos; at += 4)
        lines++;
    EXPECT_EQ(lines, 21u) << o;
    EXPECT_NE(o.find("\r\n   ver                 - display versions\r\n"), std::string::npos) << o;
    EXPECT_NE(o.find("   bt                  - board trace  : "), std::string::npos);
    EXPECT_NE(o.find("   log view|clear [dump last] - fault log management tool\r\n"), std::string::npos);
    EXPECT_NE(o.find("   exit(or x)          - exit monitor mode\r\n\r\n"), std::string::npos);
    EXPECT_EQ(o.find("lldp"), std::string::npos);
    EXPECT_EQ(o.find("linkset"), std::string::npos);
}

TEST_F(OlderShell, NoGermanPromptSwitch)
{
    set_trace_switch(TR_GERMAN, 0);
    out();
    // Setting 6 must print nothing and leave the switch at 0, while setting 5, just below it,
    // still answers.
    uart_TraceSetting(6);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(trace_switch(TR_GERMAN), 0);
    uart_TraceSetting(5);
    EXPECT_EQ(out(), "\r\n nms trace enabled\r\n");
    uart_TraceSetting(5);
    out();
}

TEST_F(OlderShell, PasswordScreenIsTheFramedBanner)
{
    out();
    uart_InitDisplay();
    EXPECT_EQ(out(), "\r\n################################################\r\n"
                     "     QX-Bremmark RUMO 4.0Lg (13 APR 2011)\r\n"
                     "     Authorized maintenance personnel only\r\n"
                     "################################################\r\n\r\n"
                     "Enter Password: ");
}

TEST_F(OlderShell, EveryVerShowsTheWholeDisplayWithTheBoardIssueAfterTheApplication)
{
    const std::string plain = run("ver\r");
    const std::string all = run("ver -a\r");
    // The offsets skip the echoed command: "ver" with its line end is 5 characters, "ver -a" with
    // its line end is 8. What remains must be equal, so -a changes nothing.
    EXPECT_EQ(plain.substr(plain.find("ver\n\r") + 5), all.substr(all.find("ver -a\n\r") + 8));
    const size_t app = all.find(" Current Application version : 4.0Lg, last updated time & date - 14:27:26, Apr 14 2011\r\n");
    const size_t issue = all.find("\r\n Board Issue     : ");
    ASSERT_NE(app, std::string::npos) << all;
    ASSERT_NE(issue, std::string::npos);
    EXPECT_LT(app, issue);
    // A missing ArmBoot line fails here too, because npos is larger than any position.
    EXPECT_LT(all.find("\r\n\r\n ArmBoot version : "), app);
    EXPECT_NE(all.find(" MSP version : "), std::string::npos);
    EXPECT_NE(all.find("\r\n --- Revision History ---\n\r * 4.0Lg"), std::string::npos);
    size_t lines = 0;
    // A revision entry starts with this marker, the first one under the heading included, so the
    // count is the number of entries.
    for (size_t at = 0; (at = all.find("\n\r * ", at)) != std::string::npos; at++)
        lines++;
    EXPECT_EQ(lines, 30u);
    EXPECT_EQ(all.find("will show full version history"), std::string::npos);
}

} // namespace

namespace {

// "ud" of the older build: the caret under the first wrong word, and the
// destination mode kept unless the mode word is right.
struct UdCase {
    const char *line;
    const char *printed;   // "" for nothing
    int dir;               // g_ud_dir afterwards, starting from 7
};
// googletest finds this function by the argument's type and uses it to show a failed case by its
// command line instead of its raw bytes.
void PrintTo(const UdCase &c, std::ostream *os) { *os << '"' << c.line << '"'; }

class OlderUd : public OlderShell, public ::testing::WithParamInterface<UdCase> {};

TEST_P(OlderUd, CaretAndDestinationMode)
{
    const UdCase &c = GetParam();
    // No line in the table sets mode 7, so a 7 afterwards means the mode was left alone, while 0
    // or 1 means it was written.
    set_ud_trace_dir(7);
    static par_args b;
    std::snprintf(b.line, sizeof b.line, "%s", c.line);
    par_parse(&b);
    out();
    mnt_ud_trace(&b);
    EXPECT_EQ(out(), c.printed);
    EXPECT_EQ(ud_trace_dir(), c.dir);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, OlderUd,
    ::testing::Values(UdCase{"ud set 2 02005e102030 10.10.10.1", "   ud set ^[0|1] dst_mac dst_ip\r\n", 7},
                      UdCase{"ud set 01 02005e102030", "   ud set ^[0|1] dst_mac dst_ip\r\n", 7},
                      UdCase{"ud set 1 02005e10203", "   ud set [0|1] ^dst_mac dst_ip\r\n", 1},
                      UdCase{"ud set 1 02005e10203g", "   ud set [0|1] ^dst_mac dst_ip\r\n", 1},
                      UdCase{"ud set 0 02005e102030 0.0.0.0", "   ud set [0|1] dst_mac ^dst_ip\r\n", 0},
                      UdCase{"ud set 0 02005e102030", "   ud set [0|1] dst_mac ^dst_ip\r\n", 0},
                      UdCase{"ud set 1 02005e102030", "", 1},
                      UdCase{"ud en", "   ud en  [0-8] : 0~7, 8 for all\r\n", 7},
                      UdCase{"ud dis 9", "   ud dis ^[0-8]\r\n", 7},
                      UdCase{"ud spu 3", "   ud spu [0-8] [0|1] : 0~7, 8 for all, 0(dis):1(en)\r\n", 7},
                      UdCase{"ud spu x 1", "   ud spu ^[0-8] [0|1]\r\n", 7},
                      UdCase{"ud spu 3 2", "   ud spu [0-8] ^[0|1]\r\n", 7}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// An unknown word brings up the usage of all four subcommands, whereas a known word with its
// arguments absent, such as "ud en", prints its own line only.
TEST_F(OlderShell, UdWithoutAKnownWordPrintsItsFourLines)
{
    static par_args b;
    std::snprintf(b.line, sizeof b.line, "ud what");
    par_parse(&b);
    out();
    mnt_ud_trace(&b);
    EXPECT_EQ(out(), "   ud set [0|1] dst_mac dst_ip : 0(ip)|1(mac), dst_mac(02005e102030), dst_ip(192.0.2.10)\r\n"
                     "   ud en  [0-8] : 0~7, 8 for all\r\n"
                     "   ud dis [0-8] : 0~7, 8 for all\r\n"
                     "   ud spu [0-8] [0|1] : 0~7, 8 for all, 0(dis):1(en)\r\n");
}

} // namespace
